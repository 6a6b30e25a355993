/*
 * Runs a read-out's fade as a small state machine stepped by advance. show, hold and fadeOut each
 * set a phase and a start time, and advance turns the time since that start into an opacity:
 * fadingIn becomes shown and fadingOut becomes idle once each all but completes. A fade continues
 * from a given opacity by moving its start time back, so the same progress formula picks up where
 * the opacity is.
 */
#include "ReadoutFade.h"

#include "engine/MillisecondCounter.h"

namespace tlo
{
using Kestrix::rt::millisecondsSince;

ReadoutFade::ReadoutFade (int fadeIn, int holdTime, int fadeOut, FadeOutFrom from) noexcept
    : fadeInMs (fadeIn), holdMs (juce::jmax (0, holdTime)), fadeOutMs (fadeOut), fadeOutFrom (from)
{
}

void ReadoutFade::show (juce::uint32 now, float fromOpacity) noexcept
{
    // With fadeInMs 50 and fromOpacity 0.4, the start moves 20 ms back, so the first step already
    // gives 20/50 = 0.4.
    fadeInStart = now - (juce::uint32) juce::roundToInt ((float) juce::jmax (0, fadeInMs) * juce::jlimit (0.0f, 1.0f, fromOpacity));
    phase = Phase::fadingIn;
}

void ReadoutFade::hold (juce::uint32 now) noexcept
{
    holdStart = now;
    phase = Phase::holding;
}

void ReadoutFade::fadeOut (juce::uint32 now, float fromOpacity) noexcept
{
    // With fadeOutMs 250 and fromOpacity 0.6, the start moves 100 ms back, so the next step gives
    // 1 - 100/250 = 0.6.
    fadeOutStart = now - (juce::uint32) juce::roundToInt ((float) juce::jmax (0, fadeOutMs) * (1.0f - juce::jlimit (0.0f, 1.0f, fromOpacity)));
    phase = Phase::fadingOut;
}

float ReadoutFade::fadeInProgress (juce::uint32 now) const noexcept
{
    // A zero or negative fade-in time means no fade-in, which also keeps the division below safe.
    if (fadeInMs < 1)
        return 1.0f;
    return juce::jmin (1.0f, (float) millisecondsSince (fadeInStart, now) / (float) fadeInMs);
}

juce::uint32 ReadoutFade::holdLeft (juce::uint32 now) const noexcept
{
    if (phase != Phase::holding)
        return 0;
    const auto held = millisecondsSince (holdStart, now);
    return held < (juce::uint32) holdMs ? (juce::uint32) holdMs - held : 0;
}

float ReadoutFade::advance (juce::uint32 now) noexcept
{
    switch (phase)
    {
        case Phase::idle:
            return 0.0f;

        case Phase::fadingIn:
        {
            const auto alpha = fadeInProgress (now);
            if (alpha < 0.999f)
                return alpha;
            phase = Phase::shown;
            return 1.0f;
        }

        case Phase::shown:
            return 1.0f;

        case Phase::holding:
            if (millisecondsSince (holdStart, now) < (juce::uint32) holdMs)
                return fadeInProgress (now);
            // holdEnd dates the fade-out from the hold's end, so a step that comes late finds it
            // already partly done.
            fadeOutStart = fadeOutFrom == FadeOutFrom::holdEnd ? holdStart + (juce::uint32) holdMs : now;
            phase = Phase::fadingOut;
            break;

        case Phase::fadingOut:
            break;
    }

    const auto alpha = 1.0f - (float) millisecondsSince (fadeOutStart, now) / (float) juce::jmax (1, fadeOutMs);
    if (alpha > 0.001f)
        return alpha;
    phase = Phase::idle;
    return 0.0f;
}
} // namespace tlo
