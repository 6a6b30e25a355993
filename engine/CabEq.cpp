/*
 * Applies the cabinet EQ to one or two channels: a high-pass, eight peaking bands in series and a
 * low-pass, faded against the dry signal when the bypass switches. applyCabEq is the entry point.
 * It retargets the cutoffs, then either filters in place, filters a scratch copy while bypassed,
 * or crossfades the two. runFilters cuts the call into sub-blocks; each sub-block first refreshes
 * the band coefficients from smoothed gains, then runs high-pass, bands and low-pass. prepare and
 * setMaximumBlockSize must come before processing, and stereo and mono keep separate band states.
 */
#include "CabEq.h"


#include <cmath>

namespace
{
// Q of the post-cab high- and low-pass filters; update() turns it into the damping term R2 = 1 /
// 0.707 ≈ 1.414.
constexpr float resonance = 0.707f;
// A high-pass set below this is switched off, and every cutoff the post-cab filters apply is held
// at or above it.
constexpr float minimumCutoff = 10.0f;
constexpr float maximumCutoff = 20000.0f;
constexpr double bandRampSeconds = 0.023;
constexpr float bypassRampSeconds = 0.023f;
// Sentinel kept in lastDesignedGain so that a band holding it differs from its smoothed gain by
// more than 0.02 dB and is designed at the next coefficient update.
constexpr float unseenGain = -9999.0f;

// Decibels to linear amplitude, with -100 dB and below giving exact silence: -6 dB gives about
// 0.501, -120 dB gives 0.
float gainFactor (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}
} // namespace

//==============================================================================
void TptFilter::prepare (double sampleRate, bool isHighPass) noexcept
{
    rate = sampleRate;
    highPass = isHighPass;
    reset();
    update();
}

void TptFilter::setCutoffFrequency (float hz) noexcept
{
    cutoff = hz;
    update();
}

void TptFilter::update() noexcept
{
    // Trapezoidal state-variable coefficients: at 1 kHz and 48 kHz, g = tan(pi * 1000 / 48000) ≈
    // 0.0655 and h = 1 / (1 + 1.414 * 0.0655 + 0.0043) ≈ 0.912.
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / rate));
    R2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
}

//==============================================================================
void PostCabFilters::prepare (double newSampleRate, float hpfHz, float lpfHz)
{
    sampleRate = newSampleRate;
    counter = 0;

    for (int ch = 0; ch < 2; ++ch)
    {
        highPass[(size_t) ch].prepare (sampleRate, true);
        lowPass[(size_t) ch].prepare (sampleRate, false);
    }

    highPassCutoff.reset (sampleRate, 0.1);
    lowPassCutoff.reset (sampleRate, 0.025);
    highPassOn.reset (sampleRate, 0.04);
    lowPassOn.reset (sampleRate, 0.03);
    setCutoffs (hpfHz, lpfHz);
    // Snaps every ramp to the target just set, so a fresh prepare starts at the settings instead
    // of gliding from stale values.
    for (auto* r : { &highPassCutoff, &lowPassCutoff, &highPassOn, &lowPassOn })
        r->setCurrentAndTargetValue (r->getTargetValue());
}

void PostCabFilters::reset() noexcept
{
    for (auto* f : { &highPass[0], &highPass[1], &lowPass[0], &lowPass[1] })
        f->reset();
}

void PostCabFilters::setCutoffs (float hpfHz, float lpfHz) noexcept
{
    // Cutoffs are rounded to whole hertz: 5.4 Hz rounds to 5 and switches the high-pass off, while
    // 25000 Hz is held at 20 kHz.
    float h = std::round (hpfHz);
    if (h < minimumCutoff)
        h = 0.0f;
    else if (h > maximumCutoff)
        h = maximumCutoff;
    // An off high-pass parks its cutoff at 10 Hz while its on ramp fades to 0, so the fade never
    // sweeps the cutoff toward 0 Hz.
    highPassCutoff.setTargetValue (h >= minimumCutoff ? h : minimumCutoff);
    highPassOn.setTargetValue (h >= minimumCutoff ? 1.0f : 0.0f);

    const float l = std::round (lpfHz);
    lowPassCutoff.setTargetValue (juce::jlimit (minimumCutoff, maximumCutoff, l));
    // The low-pass is off only above 20 kHz: 20000.4 rounds to 20000 and stays on, while 20001
    // turns it off with its cutoff held at 20 kHz.
    lowPassOn.setTargetValue (l > maximumCutoff ? 0.0f : 1.0f);
}

void PostCabFilters::process (float* const* channels, int start, int count, int numChannels, Stage stage) noexcept
{
    const bool high = stage == Stage::highPass;
    auto& cutoffRamp = high ? highPassCutoff : lowPassCutoff;
    auto& onRamp = high ? highPassOn : lowPassOn;
    auto& filters = high ? highPass : lowPass;
    const int numCh = juce::jlimit (0, 2, numChannels);

    // Never at or above the Nyquist frequency, whatever the rate.
    const float upper = (float) (0.49 * sampleRate);
    // Both stages of a sub-block start from the stored phase; only the low-pass stage, which runs
    // last, writes it back, so the refresh every fourth sample keeps its rhythm across sub-blocks
    // and calls.
    int step = counter;

    for (int i = start; i < start + count; ++i)
    {
        // At 32 kHz the upper bound is 15680 Hz, so a low-pass set to 20 kHz is applied at 15680
        // Hz.
        const float c = juce::jmin (juce::jmax (cutoffRamp.getNextValue(), minimumCutoff), upper);
        const float m = onRamp.getNextValue();

        // Cutoffs are refreshed on the span's first sample and then every fourth sample, and only
        // when they changed, because each change recomputes a tangent.
        if (i == start || step % 4 == 0)
            for (int ch = 0; ch < numCh; ++ch)
                if (filters[(size_t) ch].getCutoffFrequency() != c)
                    filters[(size_t) ch].setCutoffFrequency (c);

        for (int ch = 0; ch < numCh; ++ch)
        {
            const float x = channels[ch][i];
            const float y = filters[(size_t) ch].processSample (x);
            // The on ramp blends dry and filtered: m = 0 leaves the input untouched and m = 1
            // gives the filter output. The filter runs either way, so a switched-off filter stays
            // current.
            channels[ch][i] = x + (y - x) * m;
        }
        step = (step + 1) % 4;
    }

    if (! high)
        counter = (std::uint8_t) step;
}

//==============================================================================
const std::array<CabEq::Band, CabEq::numBands> CabEq::bands { {
    { 60.0f, 0.707f, 0.60f, 0.90f },
    { 125.0f, 0.707f, 0.62f, 0.95f },
    { 250.0f, 0.707f, 0.68f, 1.05f },
    { 500.0f, 0.60f, 0.75f, 1.20f },
    { 1000.0f, 0.60f, 0.78f, 1.25f },
    { 2000.0f, 0.60f, 0.82f, 1.22f },
    { 4000.0f, 0.60f, 0.78f, 1.08f },
    { 8000.0f, 0.60f, 0.70f, 0.98f },
} };

// The dirty flag belongs to the owner and is only referenced; storing true into it lets the next
// coefficient update run even when no gain moved.
CabEq::CabEq (std::atomic<bool>& dirtyFlag)
    : coefficientsDirty (dirtyFlag)
{
    lastSeenGain.fill (0.0f);
    lastDesignedGain.fill (unseenGain);
}

float CabEq::bandQ (int band, float gainDb) noexcept
{
    // Moves the Q from the band's base value toward its boost or cut value as the gain grows. e is
    // |gain| / 12 capped at 1, so 0 dB gives the base Q, ±3 dB goes a quarter of the way, and ±12
    // dB or beyond gives the boost or cut Q.
    const auto& b = bands[(size_t) juce::jlimit (0, numBands - 1, band)];
    const float e = juce::jlimit (0.0f, 1.0f, std::abs (gainDb) / 12.0f);
    const float targetQ = gainDb >= 0.0f ? b.boostQ : b.cutQ;
    return b.baseQ + (targetQ - b.baseQ) * e;
}

void CabEq::setMaximumBlockSize (int samples)
{
    // applyCabEq caps each call at this length, so a longer call has only its first samples
    // processed, and nothing is processed before this has run.
    samples = juce::jmax (1, samples);
    stereoScratch.setSize (2, samples, false, false, true);
    monoScratch.setSize (1, samples, false, false, true);
    stereoScratch.clear();
    monoScratch.clear();
}

void CabEq::prepare (double sampleRate, const Settings& settings)
{
    current = settings;
    // Pass-through biquads. The design object's storage is sized here, so
    // normalising new coefficients on the audio thread never reallocates.
    const std::array<float, 6> passThrough { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    design = passThrough;
    // Zeroed coefficients would silence the bands. The dirty flag stored below gets the first
    // coefficient update past its early return, and the sentinel gains make it design every band
    // before any sample reaches them.
    bandCoefficients.fill ({});
    clearBandFilterStates();

    processorRate = sampleRate;
    // A rate of zero or below is designed at 48 kHz; updateEqCoefficients applies the same
    // fallback to processorRate, so the two agree.
    designedRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    postCabFilters.prepare (designedRate, current.hpfHz, current.lpfHz);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const float gain = current.bandGainsDb[b];
        eqBandGainRamps[b].reset (designedRate, bandRampSeconds);
        eqBandGainRamps[b].setCurrentAndTargetValue (gain);
        lastSeenGain[b] = gain;
        lastDesignedGain[b] = unseenGain;
    }

    eqBypassRamp.reset (designedRate, bypassRampSeconds);
    eqBypassRamp.setCurrentAndTargetValue (current.bypassed ? 0.0f : 1.0f);
    coefficientsDirty.store (true);
}

void CabEq::clearBandFilterStates() noexcept
{
    for (auto& path : bandStates)
        for (auto& state : path)
            state = { 0.0f, 0.0f };
}

template <int numPaths>
void CabEq::runBands (float* const* channels, int start, int length, int firstPath) noexcept
{
    // All bands of all paths in one pass over the samples, so the biquads'
    // recursions overlap instead of running one after another; each biquad
    // does exactly the arithmetic of a one-band-at-a-time pass.
    float s1[numPaths][numBands], s2[numPaths][numBands];
    // The states are copied into locals so the inner loop can keep them in registers, and they are
    // written back after the span.
    for (int p = 0; p < numPaths; ++p)
        for (int b = 0; b < numBands; ++b)
        {
            s1[p][b] = bandStates[(size_t) (firstPath + p)][(size_t) b][0];
            s2[p][b] = bandStates[(size_t) (firstPath + p)][(size_t) b][1];
        }

    const auto& c = bandCoefficients;
    for (int i = start; i < start + length; ++i)
    {
        for (int p = 0; p < numPaths; ++p)
        {
            float x = channels[p][i];
            for (int b = 0; b < numBands; ++b)
            {
                // Transposed direct form II on the a0-normalised b0, b1, b2, a1 and a2; each
                // band's output feeds the next band.
                const auto& k = c[(size_t) b];
                const float out = (x * k.b0) + s1[p][b];
                s1[p][b] = (x * k.b1) - (out * k.a1) + s2[p][b];
                s2[p][b] = (x * k.b2) - (out * k.a2);
                x = out;
            }
            channels[p][i] = x;
        }
    }

    for (int p = 0; p < numPaths; ++p)
        for (int b = 0; b < numBands; ++b)
        {
            auto& state = bandStates[(size_t) (firstPath + p)][(size_t) b];
            state[0] = s1[p][b];
            state[1] = s2[p][b];
            // Snapping keeps decaying states from lingering as denormals during silence.
            juce::dsp::util::snapToZero (state[0]);
            juce::dsp::util::snapToZero (state[1]);
        }
}

void CabEq::setSettings (const Settings& settings) noexcept
{
    // Only the bypass is ramped here; band gains and cutoffs are read from current on each call
    // and each sub-block.
    current = settings;
    eqBypassRamp.setTargetValue (settings.bypassed ? 0.0f : 1.0f);
}

void CabEq::applyCabEq (float* const* channels, int numChannels, int n, double sampleRate) noexcept
{
    // Only the first two channels are processed, and a count of zero is treated as one.
    numChannels = juce::jlimit (1, 2, numChannels);
    n = juce::jmin (n, stereoScratch.getNumSamples());
    if (n <= 0)
        return;

    processorRate = sampleRate;
    postCabFilters.setCutoffs (current.hpfHz, current.lpfHz);

    const bool moving = eqBypassRamp.isSmoothing();
    // Fully on and not fading: filters run in place with no dry copy.
    if (! moving && eqBypassRamp.getTargetValue() > 0.5f)
    {
        runFilters (channels, numChannels, n);
        return;
    }

    // The dry copy: what a bypassed EQ leaves, and one side of the crossfade.
    auto& scratch = numChannels == 2 ? stereoScratch : monoScratch;
    for (int ch = 0; ch < numChannels; ++ch)
        scratch.copyFrom (ch, 0, channels[ch], n);
    float* const* dry = scratch.getArrayOfWritePointers();

    if (! moving)
    {
        // Bypassed: the filters run on the copy so that they stay current.
        runFilters (dry, numChannels, n);
        return;
    }

    runFilters (channels, numChannels, n);
    // The wet signal is computed in place and then blended sample by sample: v rises from 0 to 1
    // when the EQ is switched on and falls from 1 to 0 when it is bypassed.
    for (int i = 0; i < n; ++i)
    {
        const float v = eqBypassRamp.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = dry[ch][i] + (channels[ch][i] - dry[ch][i]) * v;
    }
}

void CabEq::runFilters (float* const* channels, int numChannels, int n) noexcept
{
    if (numChannels == 2)
        processEqStereo (channels, n);
    else
        processEqMono (channels, n);
}

void CabEq::processEqStereo (float* const* channels, int n) noexcept
{
    // Coefficients are refreshed once per sub-block, so a gain ramp moves in steps of
    // subBlockLength samples; the order is always high-pass, bands, low-pass.
    for (int start = 0; start < n; start += subBlockLength)
    {
        const int len = juce::jmin (subBlockLength, n - start);
        updateEqCoefficients (len);
        postCabFilters.process (channels, start, len, 2, PostCabFilters::Stage::highPass);
        runBands<2> (channels, start, len, 0);
        postCabFilters.process (channels, start, len, 2, PostCabFilters::Stage::lowPass);
    }
}

void CabEq::processEqMono (float* const* channels, int n) noexcept
{
    for (int start = 0; start < n; start += subBlockLength)
    {
        const int len = juce::jmin (subBlockLength, n - start);
        updateEqCoefficients (len);
        postCabFilters.process (channels, start, len, 1, PostCabFilters::Stage::highPass);
        // Mono uses band state path 2, apart from stereo's paths 0 and 1, so a change of channel
        // count resumes the other path from whatever it last held.
        runBands<1> (channels, start, len, 2);
        postCabFilters.process (channels, start, len, 1, PostCabFilters::Stage::lowPass);
    }
}

void CabEq::updateEqCoefficients (int len) noexcept
{
    const double rate = processorRate > 0.0 ? processorRate : 48000.0;
    bool forced = false;
    // On a rate change, the ramps jump to their targets and every band is redesigned at the new
    // rate.
    if (rate != designedRate)
    {
        designedRate = rate;
        for (auto& ramp : eqBandGainRamps)
            ramp.reset (rate, bandRampSeconds);  // also jumps to the target
        lastDesignedGain.fill (unseenGain);
        forced = true;
    }

    bool targetChanged = false;
    for (size_t b = 0; b < bands.size(); ++b)
    {
        const float gain = current.bandGainsDb[b];
        // A settings gain that moved by more than 1e-4 dB since it was last seen becomes that
        // band's new ramp target.
        if (std::abs (gain - lastSeenGain[b]) > 1.0e-4f)
        {
            eqBandGainRamps[b].setTargetValue (gain);
            lastSeenGain[b] = gain;
            targetChanged = true;
        }
    }

    // Reading the flag also clears it, so one store into it forces exactly one pass.
    const bool dirty = coefficientsDirty.exchange (false);
    bool moving = false;
    for (const auto& ramp : eqBandGainRamps)
        moving = moving || ramp.isSmoothing();
    // With nothing changed and no ramp moving, the coefficients already match the gains, and the
    // ramps need no advancing.
    if (! forced && ! dirty && ! moving && ! targetChanged)
        return;

    for (int b = 0; b < numBands; ++b)
    {
        const auto bb = (size_t) b;
        const float g = eqBandGainRamps[bb].getNextValue();
        // A band is redesigned only once its smoothed gain has moved more than 0.02 dB from its
        // last design, so small ramp steps are gathered into fewer redesigns.
        if (forced || std::abs (g - lastDesignedGain[bb]) > 0.02f)
        {
            // A band above the rate's reach is designed just below Nyquist
            // instead (only rates under 17.8 kHz move the 8 kHz band).
            const float frequency = juce::jmin (bands[bb].frequency, (float) (0.45 * rate));
            const auto coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
                rate, frequency, bandQ (b, g), gainFactor (g));
            // Assigning to design normalises the coefficients in the storage sized in prepare; the
            // five values are then copied into the flat array runBands reads.
            design = coefficients;
            const float* raw = design.getRawCoefficients();
            bandCoefficients[bb] = { raw[0], raw[1], raw[2], raw[3], raw[4] };
            lastDesignedGain[bb] = g;
        }
        // getNextValue took one step and skip takes the rest, so every ramp advances exactly one
        // sub-block, even when its band was not redesigned.
        eqBandGainRamps[bb].skip (len - 1);
    }
}
