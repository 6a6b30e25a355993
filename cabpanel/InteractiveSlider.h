// The cab panel's slider: two drag distances (normal, and fine while Shift is
// held, switched from the current value when Shift changes during a drag),
// and a reset to the default value by double-click or by an Alt-click that
// does not drag, after which onReset runs and the value is sent again even
// when it did not change. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tlo
{
class InteractiveSlider : public juce::Slider
{
public:
    InteractiveSlider() = default;
    ~InteractiveSlider() override;

    // Called after a reset, before the value is sent again.
    std::function<void()> onReset;

    // Pixels for a full drag, normal and with Shift held.
    void setDragDistances (int normalPixels, int finePixels);
    int getNormalDragDistance() const noexcept { return normalDistance; }
    int getFineDragDistance() const noexcept { return fineDistance; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // Sends the current value to every listener and attachment, even when it
    // is unchanged: nudged without notification, then set back with it.
    void resendValue();

private:
    int distanceFor (const juce::ModifierKeys& mods) const noexcept;
    bool dragsByDistance() const noexcept;

    int normalDistance = 500;
    int fineDistance = 4000;
    bool altHeldAtPress = false;

    // The drag as the framework sees it: the position handed on is moved so
    // that a new drag distance applies from the current value on.
    juce::Point<float> dragStart, lastRealPosition, lastPassedPosition;
    int lastDistance = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractiveSlider)
};
} // namespace tlo
