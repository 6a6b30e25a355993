// The EQ after the cabinets: a high-pass filter, eight peaking bands at fixed
// frequencies and a low-pass filter, in that order, with a smooth bypass. The
// filters keep running while the EQ is bypassed, so switching it back on is
// click-free; the bands are redesigned only while their smoothed gain moves.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <tuple>

// The post-cab high-pass and low-pass filters: state-variable filters whose
// cutoffs and on/off amounts follow linear ramps, so a cutoff sweep or an
// "Off" is a smooth change.
// A topology-preserving-transform state-variable filter (high- or low-pass)
// for one channel, small enough to inline in the per-sample loop.
class TptFilter
{
public:
    void prepare (double sampleRate, bool isHighPass) noexcept;
    void reset() noexcept { s1 = s2 = 0.0f; }
    float getCutoffFrequency() const noexcept { return cutoff; }
    void setCutoffFrequency (float hz) noexcept;

    float processSample (float x) noexcept
    {
        const float yHP = h * (x - s1 * (g + R2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return highPass ? yHP : yLP;
    }

private:
    void update() noexcept;

    double rate = 44100.0;
    bool highPass = false;
    float cutoff = 1000.0f;
    float g = 0.0f, h = 0.0f, R2 = 0.0f, s1 = 0.0f, s2 = 0.0f;
};

class PostCabFilters
{
public:
    enum class Stage { highPass, lowPass };

    // Message thread, while the host does not process.
    void prepare (double sampleRate, float hpfHz, float lpfHz);
    void reset() noexcept;

    // Audio thread. 0 (or anything below 10 Hz) switches the high-pass off,
    // anything above 20 kHz the low-pass.
    void setCutoffs (float hpfHz, float lpfHz) noexcept;
    void process (float* const* channels, int start, int count, int numChannels, Stage stage) noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    double sampleRate = 48000.0;
    std::uint8_t counter = 0;
    std::array<TptFilter, 2> highPass, lowPass;
    Ramp highPassCutoff, lowPassCutoff, highPassOn, lowPassOn;
};

// The EQ's parameters, read by the owner once per block.
struct CabEqSettings
{
    float hpfHz = 0.0f;
    float lpfHz = 20001.0f;
    bool bypassed = false;
    std::array<float, 8> bandGainsDb {};
};

class CabEq
{
public:
    static constexpr int numBands = 8;
    static_assert (numBands == std::tuple_size_v<decltype (CabEqSettings::bandGainsDb)>);
    static constexpr int subBlockLength = 64;

    struct Band
    {
        float frequency;
        float baseQ;
        float boostQ;
        float cutQ;
    };
    static const std::array<Band, numBands> bands;

    using Settings = CabEqSettings;

    // `coefficientsDirty` is raised by the owner's parameter listener and
    // exchanged here.
    explicit CabEq (std::atomic<bool>& coefficientsDirty);

    // Message thread, while the host does not process.
    void setMaximumBlockSize (int samples);
    void prepare (double sampleRate, const Settings& settings);
    void clearBandFilterStates() noexcept;

    // Audio thread: the settings for this block, then the whole EQ stage on
    // one (mono) or two (stereo) channels of n samples.
    void setSettings (const Settings& settings) noexcept;
    void applyCabEq (float* const* channels, int numChannels, int n, double processorSampleRate) noexcept;

    // The Q a band is designed with at a gain of g dB: its base Q at 0 dB,
    // moving linearly to its boost or cut Q at plus or minus 12 dB.
    static float bandQ (int band, float gainDb) noexcept;

    PostCabFilters postCabFilters;

    // The bands are biquads in transposed direct form II. All paths share
    // each band's normalised coefficients; the left channel, the right
    // channel and the mono path (paths 0, 1 and 2) keep their own states.
    struct BandCoefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    std::array<BandCoefficients, numBands> bandCoefficients;
    std::array<std::array<std::array<float, 2>, numBands>, 3> bandStates {};
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numBands> eqBandGainRamps;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> eqBypassRamp;

private:
    void runFilters (float* const* channels, int numChannels, int n) noexcept;
    void processEqStereo (float* const* channels, int n) noexcept;
    void processEqMono (float* const* channels, int n) noexcept;
    void updateEqCoefficients (int length) noexcept;
    template <int numPaths>
    void runBands (float* const* channels, int start, int length, int firstPath) noexcept;

    Settings current;
    std::atomic<bool>& coefficientsDirty;

    double processorRate = 48000.0;
    double designedRate = 48000.0;
    std::array<float, numBands> lastSeenGain {};
    std::array<float, numBands> lastDesignedGain {};
    juce::AudioBuffer<float> stereoScratch, monoScratch;
    juce::dsp::IIR::Coefficients<float> design;  // normalises a band's new coefficients

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabEq)
};
