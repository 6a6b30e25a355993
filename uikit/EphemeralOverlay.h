// A click-through overlay that fades in and out over part of the editor: a
// short flash over a clicked button or a changed preset display, a lasting
// dim over a disabled area, or a shadowed panel. Its opacity is the
// component's own alpha, stepped by a 16 ms timer whose every tick counts as
// 1/60 s. Message thread only.
#pragma once

#include "RoundedCorners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class EphemeralOverlay : public juce::Component, private juce::Timer
{
public:
    enum class Mode
    {
        flash = 0,
        show = 1,
        hide = 2
    };

    EphemeralOverlay();
    ~EphemeralOverlay() override;

    void setRoundedCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);

    // Rises to the opacity over 250 ms and stays there.
    void show (float opacity);
    // Falls to 0 over 250 ms and hides; at once when nothing shows.
    void hide();
    // Rises to the peak and falls back to 0, count times (at least once).
    void flash (float peakOpacity, int riseMilliseconds, int fallMilliseconds, int count);

    Mode getMode() const noexcept { return mode; }
    bool isAnimating() const noexcept { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

    // The 16 ms animation tick; public so owners and tests can step it.
    void timerCallback() override;

    int riseMs = 50;
    int fallMs = 300;
    float peak = 0.2f;
    float fromLevel = 0.0f;
    float elapsed = 0.0f; // seconds in the running phase
    bool falling = false;
    int repeats = 0; // flashes left

    // Set by the owner.
    float cornerRadius = 12.0f;
    RoundedCorners roundedCorners;
    bool shadowed = false; // a shadowed panel in place of the plain fill
    std::uint32_t colour = 0x33FFFFFF;

private:
    Mode mode = Mode::flash;

    void applyAlpha (float alpha);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EphemeralOverlay)
};
