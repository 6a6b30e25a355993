// The built-in test signal: a synthesised, guitar-like DI phrase of about ten
// seconds (strummed chords, palm-muted chugs, a single-note line with bends
// and vibrato, a final ringing chord) at DI level, peaking at -6 dBFS. The same
// seed and rate always give the same samples.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tramlo::host
{
inline constexpr double demoSeconds = 10.0;
inline constexpr double demoPeakDb = -6.0;
inline constexpr std::uint64_t demoSeed = 0x7e57ab1e5eedULL;

// One channel, round (demoSeconds * sampleRate) samples.
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, std::uint64_t seed = demoSeed);
} // namespace tramlo::host
