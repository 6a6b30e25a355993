/*
 * Scrubs a block in place, on only the channels and samples that both the request and the buffer
 * hold.
 */
#include "OutputStages.h"

#include <cmath>

void sanitiseOutput (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), channels);
    const int n = juce::jmin (buffer.getNumSamples(), samples);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            // So 5.0 becomes 4.0 and 40.0 becomes 0.
            x[i] = (! std::isfinite (v) || std::abs (v) > 32.0f) ? 0.0f : juce::jlimit (-4.0f, 4.0f, v);
        }
    }
}
