// The stages after the cab make-up: PUSH, SIZE, the output clip, the SIZE
// make-up and the limiter.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

// Non-finite or runaway samples (above 32 in magnitude) become silence; any
// other sample is bounded to plus or minus 4.
void sanitiseOutput (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept;

// A rational approximation of tanh: exact slope 1 at 0, 1 at 3.
inline float padeTanh (float v) noexcept
{
    return v * (27.0f + v * v) / (27.0f + 9.0f * v * v);
}

// PUSH, a two-stage soft saturation whose drive and level follow `push`, and
// SIZE, a saturated low band with low and mid peaks and a level compensation
// following `size`. Both work on the processed channels (one or two).
class PushAndSize
{
public:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Message thread, while the host does not process: the ramps jump to the
    // current settings (per cent) and the SIZE filters are designed for the rate.
    void prepare (double sampleRate, float pushPercent, float sizePercent);

    // Audio thread.
    void applyPushAndSize (juce::AudioBuffer<float>& buffer, int channels, int n,
                           float pushPercent, float sizePercent) noexcept;
    void applySizeMakeup (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept;

    static float pushAmount (float pushPercent) noexcept;
    static float sizeAmount (float sizePercent) noexcept;
    static float sizeMakeup (float amount) noexcept;

    Ramp pushRamp, sizeRamp, sizeMakeupRamp;

    // Per channel: low band (low-pass 150 Hz), low peak (65 Hz), body peak
    // (71 Hz), presence peak (5 kHz).
    std::array<std::array<juce::dsp::IIR::Filter<float>, 4>, 2> sizeFilters;
};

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
