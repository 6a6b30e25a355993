// The blend control of the cab panel: where the slider stands when a cab is
// switched off, and the split text with its two audible-cab markers.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tlo
{
// The blend slider only means something while both cabs are on. With cab 1
// off it stands at 1 (only cab 2 heard) or, with both off, at 0.5; with only
// cab 2 off at 0. Otherwise it shows value. The parameter keeps its own value.
double blendPositionFor (bool cab1On, bool cab2On, double value) noexcept;

// The slider can be moved only while both cabs are on.
inline bool blendSliderEnabled (bool cab1On, bool cab2On) noexcept { return cab1On && cab2On; }

// What the blend label shows for a slider position.
struct BlendSplit
{
    juce::String text;  // "100%", or "75% | 25%" while both cabs are heard
    bool cab1Audible = true;
    bool cab2Audible = true;
};

// Cab 1 is heard below 1, cab 2 above 0. Cab 1's share is (1 - x) x 100 in
// single precision, truncated (0.33 gives 66% | 34%).
BlendSplit blendSplitFor (double position);

class BlendSplitLabel;

// Puts the blend slider where the rule says, without notification (the
// parameter keeps its own value), lets its onValueChange update the label,
// and enables it only while both cabs are on.
void applyBlendRule (juce::Slider& slider, bool cab1On, bool cab2On, double blendValue);

// The blend slider's onValueChange: holds the slider at its forced position
// while a cab is off and shows the split on the label.
void updateBlendReadout (juce::Slider& slider, BlendSplitLabel& label, bool cab1On, bool cab2On);

// The blend label: the split text with a triangle on each side whose cab is
// heard, pointing away from the text. The cab view's blend label derives
// from it.
class BlendSplitLabel : public juce::Label
{
public:
    BlendSplitLabel() = default;
    ~BlendSplitLabel() override = default;

    void paint (juce::Graphics& g) override;

    // Shows the split for a slider position (text without notification);
    // repaints when the text or a triangle changes.
    void showPosition (double position);

    bool isCab1Audible() const noexcept { return cab1Audible; }
    bool isCab2Audible() const noexcept { return cab2Audible; }

    static constexpr float markerWidth = 8.333333f;
    static constexpr float markerHeight = 10.0f;

private:
    void drawMarker (juce::Graphics& g, float baseX, float apexX, float centreY) const;

    bool cab1Audible = true;
    bool cab2Audible = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlendSplitLabel)
};
} // namespace tlo
