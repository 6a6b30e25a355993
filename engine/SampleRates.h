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

// "100 Hz", "44.1 kHz", "1.4 MHz", "infinite", "NaN".
inline juce::String describe (double rate)
{
    if (std::isnan (rate))
        return "NaN";
    if (std::isinf (rate))
        return rate > 0.0 ? "infinite" : "minus infinite";
    const auto number = [] (double value)
    {
        auto text = juce::String (value, 1);
        return text.endsWith (".0") ? text.dropLastCharacters (2) : text;
    };
    const double size = std::abs (rate);
    if (size >= 1.0e6)
        return number (rate / 1.0e6) + " MHz";
    if (size >= 1.0e3)
        return number (rate / 1.0e3) + " kHz";
    return number (rate) + " Hz";
}

// What a user is shown while the processor passes audio through.
inline juce::String notSupportedText (double rate) { return "Sample rate not supported: " + describe (rate); }
} // namespace SampleRates
