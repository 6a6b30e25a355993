/*
 * Bounds the final output and limits peaks per channel. prepare sets the on/off and release ramps
 * at once, and setTargets moves their targets each block. process gives each channel a gain that
 * drops at once to bring a peak down to the threshold and recovers exponentially. It then blends
 * the limited and dry samples by the on ramp.
 */
#include "OutputLimiter.h"

#include <cmath>

namespace
{
constexpr float limiterRampSeconds = 0.023f;
} // namespace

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
            // Example: 40 becomes 0, 5 becomes 4, and 0.5 passes unchanged.
            x[i] = (! std::isfinite (v) || std::abs (v) > 32.0f) ? 0.0f : juce::jlimit (-4.0f, 4.0f, v);
        }
    }
}

const float OutputLimiter::limiterThreshold = std::pow (10.0f, -0.0005f);
const float OutputLimiter::limiterCeiling = std::pow (10.0f, -0.00015f);

float limiterReleaseCoefficient (int mode, double sampleRate) noexcept
{
    const double seconds = mode == 2 ? 0.01 : 0.15;
    // Example: at 48000 Hz in mode 1 this is exp(-1/7200), about 0.99986; the rate is floored at 1
    // so the divisor stays above zero.
    return (float) std::exp (-1.0 / (juce::jmax (1.0, sampleRate) * seconds));
}

void OutputLimiter::prepare (double sampleRate, int mode)
{
    limiterOnRamp.reset (sampleRate, limiterRampSeconds);
    limiterOnRamp.setCurrentAndTargetValue (mode != 0 ? 1.0f : 0.0f);
    limiterRelease = limiterReleaseCoefficient (mode, sampleRate);
    limiterMode = mode;
    limiterSampleRate = (float) sampleRate;
    limiterReleaseRamp.reset (sampleRate, limiterRampSeconds);
    limiterReleaseRamp.setCurrentAndTargetValue (limiterRelease);
}

void OutputLimiter::setTargets (int mode, float sampleRate) noexcept
{
    limiterOnRamp.setTargetValue (mode != 0 ? 1.0f : 0.0f);
    // The half-hertz tolerance keeps an unchanged rate from restarting the release ramp.
    if (mode != limiterMode || std::abs (sampleRate - limiterSampleRate) > 0.5f)
    {
        limiterRelease = limiterReleaseCoefficient (mode, sampleRate);
        limiterReleaseRamp.setTargetValue (limiterRelease);
        limiterMode = mode;
        limiterSampleRate = sampleRate;
    }
}

void OutputLimiter::process (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    n = juce::jmin (n, buffer.getNumSamples());
    if (n <= 0)
        return;

    // When the limiter is fully off, the gains return to 1 so a later switch-on starts unlimited,
    // and both ramps advance as if the samples had been processed.
    if (limiterOnRamp.getCurrentValue() == 0.0f && limiterOnRamp.getTargetValue() == 0.0f)
    {
        resetGains();
        limiterOnRamp.skip (n);
        limiterReleaseRamp.skip (n);
        return;
    }

    const int numChannels = juce::jmin (channels, buffer.getNumChannels(), 2);
    float* const* io = buffer.getArrayOfWritePointers();
    const bool releaseMoving = limiterReleaseRamp.isSmoothing();
    float r = limiterReleaseRamp.getCurrentValue();
    auto gains = limiterGain;

    for (int i = 0; i < n; ++i)
    {
        const float w = limiterOnRamp.getNextValue();
        if (releaseMoving)
            r = limiterReleaseRamp.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float& g = gains[(size_t) ch];
            const float v = io[ch][i];
            const float magnitude = std::abs (v);
            const float t = magnitude > limiterThreshold ? limiterThreshold / magnitude : 1.0f;
            // Example: a peak of 2 sets g to threshold/2 at once; afterwards g moves toward the
            // new t by a fraction 1 - r on each sample.
            g = t < g ? t : (1.0f - r) * t + r * g;
            const float y = juce::jlimit (-limiterCeiling, limiterCeiling, g * v);
            io[ch][i] = v + w * (y - v);
        }
    }

    limiterGain = gains;
    if (! releaseMoving)
        limiterReleaseRamp.skip (n);
}
