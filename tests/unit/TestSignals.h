// Signals the audio tests feed the processor.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>

namespace testing_support
{
// Uniform white noise in -level..level, the same for the same seed.
inline juce::AudioBuffer<float> noise (int channels, int n, unsigned seed = 1, float level = 0.3f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, dist (rng));
    return b;
}
} // namespace testing_support
