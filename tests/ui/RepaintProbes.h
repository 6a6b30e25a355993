// Probes for what a component repaints: a recorder of every repaint request
// that reaches a component (its own and those of everything inside it), and
// a transparent child that records every paint its parent's window really
// does.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace repaints
{
// Installed with setCachedComponentImage (the component owns it, and paints
// as usual). The areas are in the component's coordinates; requests count
// only while the component and the one asking are visible.
class Recorder : public juce::CachedComponentImage
{
public:
    // Room for the requests of a busy second, so recording allocates nothing.
    explicit Recorder (juce::Component& c) : component (c) { areas.reserve (1024); }

    // Installs a recorder on c and returns it, empty (installing repaints).
    static Recorder& on (juce::Component& c)
    {
        auto* recorder = new Recorder (c);
        c.setCachedComponentImage (recorder);
        recorder->clear();
        return *recorder;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    int count() const noexcept { return (int) areas.size(); }
    void clear() { areas.clear(); }
    // True when every request lies inside the area.
    bool allInside (juce::Rectangle<int> area) const
    {
        for (const auto& a : areas)
            if (! area.contains (a))
                return false;
        return true;
    }

    // How many pixels differ between two pictures of the component painted
    // at the given scale, and how many of those lie outside every recorded
    // request (scaled likewise).
    struct Changes
    {
        int changed = 0;
        int unrequested = 0;
    };
    Changes changesBetween (const juce::Image& before, const juce::Image& after, float scale = 1.0f) const
    {
        juce::RectangleList<int> requested;
        for (const auto& area : areas)
            requested.add ((area.toFloat() * scale).getSmallestIntegerContainer());
        Changes result;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++result.changed;
                    result.unrequested += requested.containsPoint ({ x, y }) ? 0 : 1;
                }
        return result;
    }

    juce::Component& component;
    std::vector<juce::Rectangle<int>> areas;
};

// Added as the top child of a window's component, over all of it: takes no
// input, draws nothing, and is painted whenever any part of the window is.
class PaintCounter : public juce::Component
{
public:
    PaintCounter()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void paint (juce::Graphics& g) override { areas.push_back (g.getClipBounds()); }

    std::vector<juce::Rectangle<int>> areas;
};
} // namespace repaints
