// The sample rates the processor runs at. At any other rate a host prepares
// it with (0, negative, NaN, infinite, or beyond either end) it stays
// unprepared and passes the audio through untouched.
//
// The lowest is where the room's smallest all-pass buffer (225 samples at
// 44.1 kHz) still holds a sample: below 196 Hz the framework's reverb sizes
// it to nothing. The highest is the rate the tail length is reckoned for;
// beyond it the reverb's buffer sizes soon overflow an int.
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace SampleRates
{
inline constexpr double lowest = 196.0;
inline constexpr double highest = 768000.0;

// False for NaN.
constexpr bool isSupported (double rate) noexcept { return rate >= lowest && rate <= highest; }

// "100 Hz", "44.1 kHz", "1.4 MHz", "infinite", "NaN". A rate outside the
// range shows as many decimals as it takes to read as none inside it
// ("195.96 Hz", "768.001 kHz"), so a refused rate is never told as one the
// processor runs at.
inline juce::String describe (double rate)
{
    if (std::isnan (rate))
        return "NaN";
    if (std::isinf (rate))
        return rate > 0.0 ? "infinite" : "minus infinite";
    const double size = std::abs (rate);
    const double unit = size >= 1.0e6 ? 1.0e6 : size >= 1.0e3 ? 1.0e3 : 1.0;
    const char* const unitName = size >= 1.0e6 ? " MHz" : size >= 1.0e3 ? " kHz" : " Hz";
    // 17 decimals tell any two doubles of these sizes apart.
    for (int decimals = 1;; ++decimals)
    {
        auto text = juce::String (rate / unit, decimals);
        if (decimals == 17 || isSupported (rate) || ! isSupported (text.getDoubleValue() * unit))
            return (text.endsWith (".0") ? text.dropLastCharacters (2) : text) + unitName;
    }
}

// What a user is shown while the processor passes audio through.
inline juce::String notSupportedText (double rate) { return "Sample rate not supported: " + describe (rate); }
} // namespace SampleRates
