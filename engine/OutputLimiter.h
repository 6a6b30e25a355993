// The end of the signal path: the output clip and the limiter.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Non-finite or runaway samples (above 32 in magnitude) become silence; any
// other sample is bounded to plus or minus 4.
void sanitiseOutput (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept;

// The release coefficient of the limiter's gain for a clip mode ("AGGRO" is
// mode 2 and releases with a 10 ms time constant; the others with 150 ms).
float limiterReleaseCoefficient (int mode, double sampleRate) noexcept;

// The limiter chosen by `clipMode`: instant attack to -0.01 dB, exponential
// release, and a hard ceiling at -0.003 dB; "OFF" fades it out.
class OutputLimiter
{
public:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static const float limiterThreshold;
    static const float limiterCeiling;

    // Message thread.
    void resetGains() noexcept { limiterGain = { 1.0f, 1.0f }; }
    void prepare (double sampleRate, int mode);

    // Audio thread: the targets for this block (before the stages), then the
    // limiter itself (after the SIZE make-up).
    void setTargets (int mode, float sampleRate) noexcept;
    void process (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept;

    Ramp limiterOnRamp, limiterReleaseRamp;
    std::array<float, 2> limiterGain { 1.0f, 1.0f };
    int limiterMode = 1;
    float limiterSampleRate = 48000.0f;
    float limiterRelease = 0.0f;
};
