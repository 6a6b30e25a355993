// PUSH and SIZE, the tone stages after the cab make-up.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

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
