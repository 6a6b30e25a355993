/*
 * Applies the PUSH saturation and the SIZE low-end shaping to up to two channels in place, then a
 * separate SIZE make-up gain. Each control's percentage becomes an amount that a 20 ms ramp
 * follows, and each per-sample gain set is rebuilt from the ramp's value only while it moves.
 * prepare must run first: it resets the ramps and designs the four SIZE filters per channel for
 * the rate. applyPushAndSize and applySizeMakeup share the ramps, so the first sets targets that
 * the second then follows.
 */
#include "PushAndSize.h"

#include <cmath>

namespace
{
constexpr float toneRampSeconds = 0.02f;

// Powers of ten from decibels; 0 at or below -100 dB.
float gainFromDb (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// PUSH at p = 1: drive +30 dB (about 31.6), stage -6 dB (about 0.50), output -7 dB (about 0.45).
struct PushGains
{
    bool linear = true;
    float drive = 1.0f, stage = 1.0f, output = 1.0f;

    // Near zero, the clipping stages are bypassed and only the output gain (about 1) is applied.
    explicit PushGains (float p) noexcept
        : linear (p <= 1.0e-5f),
          drive (linear ? 1.0f : gainFromDb (30.0f * p * p)),
          stage (linear ? 1.0f : gainFromDb (-6.0f * p)),
          output (gainFromDb (-7.0f * p))
    {
    }

    float apply (float v) const noexcept
    {
        if (linear)
            return output * v;
        const float first = padeTanh (juce::jlimit (-2.6f, 2.6f, drive * v));
        // The second stage takes the first's output scaled by stage and drive again, then stage
        // and output scale the result.
        return padeTanh (juce::jlimit (-2.6f, 2.6f, stage * drive * first)) * stage * output;
    }
};

struct SizeGains
{
    float k, drive, m, output;

    // At s = 0.5 (full SIZE): k = 0.525, drive about +6.3 dB, m = 0.5, output -5.5 dB.
    explicit SizeGains (float s) noexcept
        : k (juce::jlimit (0.0f, 1.0f, 1.05f * s)),
          drive (gainFromDb (12.0f * k)),
          m (juce::jlimit (0.0f, 1.0f, s)),
          output (gainFromDb (-11.0f * m))
    {
    }
};
} // namespace

float PushAndSize::pushAmount (float pushPercent) noexcept
{
    return juce::jlimit (0.0f, 1.0f, pushPercent / 100.0f);
}

float PushAndSize::sizeAmount (float sizePercent) noexcept
{
    // Full SIZE (100%) gives 0.5, not 1.
    return juce::jlimit (0.0f, 1.0f, sizePercent / 100.0f) * 0.5f;
}

float PushAndSize::sizeMakeup (float amount) noexcept
{
    // At the 0.5 maximum this is -0.75 dB, about 0.917.
    return gainFromDb (-1.5f * amount);
}

void PushAndSize::prepare (double sampleRate, float pushPercent, float sizePercent)
{
    for (auto* r : { &pushRamp, &sizeRamp, &sizeMakeupRamp })
        r->reset (sampleRate, toneRampSeconds);
    pushRamp.setCurrentAndTargetValue (pushAmount (pushPercent));
    sizeRamp.setCurrentAndTargetValue (sizeAmount (sizePercent));
    sizeMakeupRamp.setCurrentAndTargetValue (sizeMakeup (sizeRamp.getTargetValue()));

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    // Caps each frequency at 0.45 of the rate, so at 8 kHz the 5000 Hz peak moves to 3600 Hz.
    const auto limit = [sampleRate] (float hz) { return juce::jmin (hz, (float) (0.45 * sampleRate)); };
    const std::array<std::array<float, 6>, 4> designs {
        Design::makeLowPass (sampleRate, limit (150.0f), 0.70710677f),
        Design::makePeakFilter (sampleRate, limit (65.0f), 0.5f, std::pow (10.0f, 0.6f)),
        Design::makePeakFilter (sampleRate, limit (71.0f), 0.3f, std::pow (10.0f, 0.8f)),
        Design::makePeakFilter (sampleRate, limit (5000.0f), 0.3f, std::pow (10.0f, 0.6f)),
    };
    for (auto& channel : sizeFilters)
    {
        for (size_t f = 0; f < designs.size(); ++f)
        {
            *channel[f].coefficients = designs[f];
            // Clears the filter history so old state does not meet the new coefficients.
            channel[f].reset();
        }
    }
}

void PushAndSize::applyPushAndSize (juce::AudioBuffer<float>& buffer, int channels, int n,
                                    float pushPercent, float sizePercent) noexcept
{
    pushRamp.setTargetValue (pushAmount (pushPercent));
    sizeRamp.setTargetValue (sizeAmount (sizePercent));
    sizeMakeupRamp.setTargetValue (sizeMakeup (sizeRamp.getTargetValue()));

    // A stage counts as live while its ramp is on its way to or away from zero, so a fade to zero
    // is heard.
    const auto live = [] (const Ramp& r) { return r.getTargetValue() > 0.0f || r.getCurrentValue() > 0.0f || r.isSmoothing(); };
    const bool pushLive = live (pushRamp);
    const bool sizeLive = live (sizeRamp);
    n = juce::jmin (n, buffer.getNumSamples());
    if ((! pushLive && ! sizeLive) || n <= 0)
    {
        // Skipping keeps the ramps' time in step with the audio even when nothing is processed.
        pushRamp.skip (juce::jmax (n, 0));
        sizeRamp.skip (juce::jmax (n, 0));
        return;
    }

    const int numChannels = juce::jmin (channels, buffer.getNumChannels(), 2);
    float* const* io = buffer.getArrayOfWritePointers();
    // Whether a ramp moves is decided once per block; a ramp that ends mid-block keeps returning
    // its target.
    const bool pushMoving = pushRamp.isSmoothing();
    const bool sizeMoving = sizeRamp.isSmoothing();
    PushGains push (pushRamp.getCurrentValue());
    SizeGains size (sizeRamp.getCurrentValue());

    for (int i = 0; i < n; ++i)
    {
        if (pushMoving)
            push = PushGains (pushRamp.getNextValue());
        if (sizeMoving)
            size = SizeGains (sizeRamp.getNextValue());

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float v = io[ch][i];
            if (pushLive)
                v = push.apply (v);
            if (sizeLive)
            {
                auto& f = sizeFilters[(size_t) ch];
                const float low = f[0].processSample (v);
                // The 150 Hz low-passed band is driven into the clipper and only the change it
                // makes is mixed back, scaled by k.
                const float v1 = v + (padeTanh (juce::jlimit (-3.0f, 3.0f, size.drive * low)) - low) * size.k;
                const float v2 = v1 + (f[1].processSample (v1) - v1) * size.m;
                // The 71 Hz and 5000 Hz peaks run in series and are blended in by m, as the 65 Hz
                // peak is above.
                const float v3 = v2 + (f[3].processSample (f[2].processSample (v2)) - v2) * size.m;
                v = v3 * size.output;
            }
            io[ch][i] = v;
        }
    }

    if (! pushMoving)
        pushRamp.skip (n);
    if (! sizeMoving)
        sizeRamp.skip (n);
}

void PushAndSize::applySizeMakeup (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    const int numChannels = juce::jmin (channels, buffer.getNumChannels());
    n = juce::jmin (n, buffer.getNumSamples());
    if (n <= 0)
        return;

    if (sizeMakeupRamp.isSmoothing())
    {
        float* const* io = buffer.getArrayOfWritePointers();
        for (int i = 0; i < n; ++i)
        {
            const float g = sizeMakeupRamp.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                io[ch][i] *= g;
        }
        return;
    }

    // A settled gain of exactly 1 leaves the buffer untouched.
    const float g = sizeMakeupRamp.getCurrentValue();
    if (g != 1.0f)
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.applyGain (ch, 0, n, g);
}
