// UNMUD: a dynamic cut of the low-mid boom. The level of a band around 120 Hz
// is followed by an envelope detector; while it exceeds the threshold, the
// same band is cut by a peaking filter with a 4:1 slope (soft 6 dB knee) by up
// to 24 dB. A linked processor cuts every channel by the louder channel's
// amount.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <limits>
#include <vector>

// Written by the owner before every block; the processor ramps towards them.
struct UnmudSettings
{
    float threshold = -6.0f;  // dB
    float range = 24.0f;      // dB
    float on = 1.0f;          // 0 or 1
    float link = 1.0f;        // 0 or 1
    float knee = 6.0f;        // dB
};

class UnmudProcessor
{
public:
    static constexpr float maximumReductionDb = 24.0f;
    static constexpr float noReduction = -1000.0f;

    // Message thread, while the host does not process.
    void prepare (double sampleRate, int channels);
    void reset() noexcept;
    void snapToTargets() noexcept;

    // Audio thread.
    bool isActive() const noexcept;
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    UnmudSettings settings;

    // The largest reduction of the last processed block as a negative dB
    // figure, or -1000 when there was none.
    float lastReductionDb = noReduction;

    float sampleRate() const noexcept { return rate; }

private:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
        void clearState() noexcept { s1 = s2 = 0.0f; }
        void copyCoefficients (const Biquad& other) noexcept
        {
            b0 = other.b0; b1 = other.b1; b2 = other.b2; a1 = other.a1; a2 = other.a2;
        }
    };

    struct ChannelRecord
    {
        Biquad detector, cut;
        float cutDesignedFor = std::numeric_limits<float>::quiet_NaN();
    };

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void updateCoefficients() noexcept;
    void designCut (Biquad& cut, float reductionDb) const noexcept;
    void setRampTargets() noexcept;
    void computeGains (int channels) noexcept;
    void updateMaximumReduction() noexcept;

    bool prepared = false;
    float rate = 44100.0f;
    int channelCount = 1;
    float frequency = 120.0f;
    float q = 0.5f;
    float cosW = 1.0f, alpha = 0.0f;
    float attack = 0.0f, release = 0.0f;
    bool resetPending = true;
    float linkedEnvelope = 0.0f;
    float maximumReduction = 0.0f;

    std::vector<ChannelRecord> records;
    std::vector<float> envelope, applied, current, target, step, desired;
    int sampleCounter = 0;
    int stepCountdown = 0;

    Ramp thresholdRamp, rangeRamp, onRamp, kneeRamp, linkRamp;
};

// Runs one channel through a processor and raises the block's largest
// reduction (positive dB) with what it reports.
void processUnmudMono (UnmudProcessor& processor, float* samples, int n, float& largestReduction) noexcept;

// The stereo stage: the linked processor on both channels and the left and
// right processors each on its own, mixed per sample by the sum-to-mono gains
// (0 keeps the per-channel result, 1 the linked one). The two scratch buffers
// hold at least n samples (two channels and one).
void processUnmudStereo (UnmudProcessor& left, UnmudProcessor& right, UnmudProcessor& linked,
                         float* const* channels, int n,
                         juce::AudioBuffer<float>& linkedBuffer, juce::AudioBuffer<float>& channelBuffer,
                         const float* sumToMonoGains, float& largestReduction) noexcept;
