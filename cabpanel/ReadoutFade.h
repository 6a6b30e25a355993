// The timing of a value read-out, shared by the cab panel's slider labels
// (tlo::ValueReadout) and the editor's info knobs: it fades in when a value
// is shown (continuing from the opacity it still has), stays while the value
// is in use, is held for a while after, then fades out.
//
// Times are readings of the UI clock's millisecond counter; every span is an
// unsigned difference, so the read-out works at any counter value and across
// its wrap. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

namespace tlo
{
class ReadoutFade
{
public:
    enum class Phase
    {
        idle,      // nothing shown
        fadingIn,  // until the fade-in completes, then shown
        shown,     // the value is in use
        holding,   // after use, for the hold time (a fade-in still running goes on)
        fadingOut
    };

    // Where the fade-out starts once the hold is over: at the first step that
    // sees it over (a read-out stepped on every frame), or exactly at the
    // hold's end (a read-out whose timer sleeps through the hold).
    enum class FadeOutFrom
    {
        step,
        holdEnd
    };

    ReadoutFade (int fadeInMs, int holdMs, int fadeOutMs, FadeOutFrom fadeOutFrom) noexcept;

    // Fades in from the given opacity and stays until hold.
    void show (juce::uint32 now, float fromOpacity) noexcept;
    // The value is no longer in use: held from now for the hold time.
    void hold (juce::uint32 now) noexcept;
    // Fades out from the given opacity, starting now.
    void fadeOut (juce::uint32 now, float fromOpacity) noexcept;

    // Steps to now: returns the opacity then (0..1). A fade-in that has all
    // but completed ends in shown; a fade-out that has all but run out ends
    // in idle.
    float advance (juce::uint32 now) noexcept;

    Phase getPhase() const noexcept { return phase; }
    // Milliseconds from now until the hold ends (0 unless holding).
    juce::uint32 holdLeft (juce::uint32 now) const noexcept;

private:
    float fadeInProgress (juce::uint32 now) const noexcept;

    int fadeInMs, holdMs, fadeOutMs;
    FadeOutFrom fadeOutFrom;
    Phase phase = Phase::idle;
    juce::uint32 fadeInStart = 0;  // virtual start of the fade-in (earlier when it continues)
    juce::uint32 holdStart = 0;
    juce::uint32 fadeOutStart = 0; // virtual start of the fade-out (earlier when it continues)
};
} // namespace tlo
