/*
 * Follows a band around the set frequency on each channel and cuts that band when it grows loud.
 * Each sample, prepare's band-pass detector feeds a one-pole attack/release envelope. Every eight
 * samples computeGains turns that envelope, or its blend with the loudest channel's, into a target
 * cut in dB. Each channel's current cut then steps to its target over eight samples, and its
 * peaking biquad is redesigned whenever the value changes. While isActive is false, process leaves
 * the audio alone and sets resetPending so the filters restart from zero. The stereo helper blends
 * linked and per-channel results per sample.
 */
#include "UnmudProcessor.h"

#include <cmath>

namespace
{
constexpr float settingsRampSeconds = 0.023f;
constexpr float linkRampSeconds = 0.01f;
constexpr float attackSeconds = 0.012f;
constexpr float releaseSeconds = 0.080f;
constexpr int gainInterval = 8;
// Above the knee the cut is three quarters of the overshoot: 8 dB over the threshold gives a 6 dB
// cut.
constexpr float slope = 0.75f;  // 4:1 above the threshold

// The -999 test skips noReduction, so only real cuts count; -5 dB raises largestReduction to 5.
void raise (float& largestReduction, const UnmudProcessor& processor) noexcept
{
    if (processor.lastReductionDb > -999.0f)
        largestReduction = juce::jmax (largestReduction, -processor.lastReductionDb);
}

// Zeroes tiny filter states after each block so decaying tails do not linger as denormals.
void flush (float& state) noexcept
{
    if (std::abs (state) < 1.0e-20f)
        state = 0.0f;
}
} // namespace

void UnmudProcessor::prepare (double sampleRate, int channels)
{
    // Clamped so the exp and coefficient divisions below never divide by zero.
    rate = juce::jmax ((float) sampleRate, 1.0f);
    channelCount = juce::jmax (channels, 1);
    prepared = true;
    settings = UnmudSettings {};
    frequency = 120.0f;
    q = 0.5f;
    // One-pole smoothing coefficients; at 48 kHz, attack is exp(-1/576) and release is
    // exp(-1/3840).
    attack = std::exp (-1.0f / (rate * attackSeconds));
    release = std::exp (-1.0f / (rate * releaseSeconds));

    const auto count = (size_t) channelCount;
    // Every per-channel vector is sized to channelCount; process never uses more channels than
    // records holds.
    records.assign (count, ChannelRecord {});
    for (auto* v : { &envelope, &applied, &current, &target, &step, &desired })
        v->assign (count, 0.0f);

    for (auto* r : { &thresholdRamp, &rangeRamp, &onRamp, &kneeRamp })
        r->reset (rate, settingsRampSeconds);
    linkRamp.reset (rate, linkRampSeconds);
    thresholdRamp.setCurrentAndTargetValue (settings.threshold);
    rangeRamp.setCurrentAndTargetValue (settings.range);
    onRamp.setCurrentAndTargetValue (settings.on);
    kneeRamp.setCurrentAndTargetValue (settings.knee);
    linkRamp.setCurrentAndTargetValue (settings.link > 0.5f ? 1.0f : 0.0f);

    // With the default settings, on 1 times range 24 gives the full 24 dB; the limit keeps it in
    // 0..24.
    maximumReduction = juce::jlimit (0.0f, maximumReductionDb, settings.on * settings.range);
    lastReductionDb = noReduction;
    updateCoefficients();
    reset();
}

void UnmudProcessor::reset() noexcept
{
    for (auto& r : records)
    {
        r.detector.clearState();
        r.cut.clearState();
    }
    for (auto* v : { &envelope, &applied, &current, &target, &step, &desired })
        std::fill (v->begin(), v->end(), 0.0f);
    linkedEnvelope = 0.0f;
    sampleCounter = 0;
    stepCountdown = 0;
    // Makes the next active block clear the filters and envelopes again before it runs.
    resetPending = true;
    lastReductionDb = noReduction;
    // Redesigns every cut for a current of 0, leaving a flat filter.
    updateCoefficients();
}

void UnmudProcessor::snapToTargets() noexcept
{
    setRampTargets();
    // Jumps each ramp straight to its target, so the new settings apply without a glide.
    for (auto* r : { &thresholdRamp, &rangeRamp, &onRamp, &kneeRamp, &linkRamp })
        r->setCurrentAndTargetValue (r->getTargetValue());
    updateMaximumReduction();
}

void UnmudProcessor::setRampTargets() noexcept
{
    thresholdRamp.setTargetValue (settings.threshold);
    rangeRamp.setTargetValue (settings.range);
    onRamp.setTargetValue (settings.on);
    kneeRamp.setTargetValue (settings.knee);
    linkRamp.setTargetValue (settings.link > 0.5f ? 1.0f : 0.0f);
}

void UnmudProcessor::updateMaximumReduction() noexcept
{
    maximumReduction = juce::jlimit (0.0f, maximumReductionDb, rangeRamp.getCurrentValue() * onRamp.getCurrentValue());
}

void UnmudProcessor::updateCoefficients() noexcept
{
    // Capping f at 0.45 of the rate keeps w below pi; 120 Hz at 44.1 kHz gives w of about 0.0171.
    const double f = juce::jmin (0.45 * (double) rate, (double) frequency);
    const double w = juce::MathConstants<double>::twoPi * f / (double) rate;
    const double a = std::sin (w) / (2.0 * (double) q);
    cosW = (float) std::cos (w);
    alpha = (float) a;

    // Band-pass with unity gain at f; b2 is -b0 and b1 is zero, with coefficients divided by a0 =
    // 1 + a.
    Biquad detector;
    detector.b0 = (float) (a / (1.0 + a));
    detector.b1 = 0.0f;
    detector.b2 = (float) (-a / (1.0 + a));
    detector.a1 = (float) (-2.0 * std::cos (w) / (1.0 + a));
    detector.a2 = (float) ((1.0 - a) / (1.0 + a));

    for (size_t k = 0; k < records.size(); ++k)
    {
        records[k].detector.copyCoefficients (detector);
        // The cuts are rebuilt for their present reductions, so new coefficients keep each
        // channel's cut depth.
        designCut (records[k].cut, current[k]);
        records[k].cutDesignedFor = current[k];
    }
}

void UnmudProcessor::designCut (Biquad& cut, float reductionDb) const noexcept
{
    // A 24 dB cut gives a of about 0.251, a centre gain of a squared, which is -24 dB; 0 dB gives
    // a = 1 and a flat filter.
    const float a = std::pow (10.0f, -reductionDb / 40.0f);
    const float h = 1.0f / (1.0f + alpha / a);
    cut.b0 = (1.0f + alpha * a) * h;
    cut.b1 = -2.0f * cosW * h;
    cut.a1 = cut.b1;
    cut.b2 = (1.0f - alpha * a) * h;
    cut.a2 = (1.0f - alpha / a) * h;
}

bool UnmudProcessor::isActive() const noexcept
{
    if (! prepared)
        return false;
    // Active while a ramp still moves, while any cut is allowed, or until every channel's cut is
    // back under 0.001 dB.
    for (const auto* r : { &thresholdRamp, &rangeRamp, &onRamp, &kneeRamp, &linkRamp })
        if (r->isSmoothing())
            return true;
    if (maximumReduction > 1.0e-4f)
        return true;
    for (size_t k = 0; k < applied.size(); ++k)
        if (applied[k] > 0.001f || target[k] > 0.001f)
            return true;
    return false;
}

void UnmudProcessor::computeGains (int ch) noexcept
{
    // The ramps advance one gain interval at once (one step plus seven skipped), so their times
    // stay counted in samples.
    for (auto* r : { &thresholdRamp, &rangeRamp, &onRamp, &kneeRamp, &linkRamp })
    {
        r->getNextValue();
        r->skip (gainInterval - 1);
    }
    updateMaximumReduction();

    const float threshold = thresholdRamp.getCurrentValue();
    const float knee = kneeRamp.getCurrentValue();
    const float link = linkRamp.getCurrentValue();
    const float half = juce::jmax (knee, 0.0f) * 0.5f;

    bool changed = false;
    for (int k = 0; k < ch; ++k)
    {
        const auto kk = (size_t) k;
        // Link 0 uses the channel's own envelope, link 1 the loudest channel's.
        const float v = envelope[kk] + (linkedEnvelope - envelope[kk]) * link;
        float d = 0.0f;
        if (maximumReduction > 1.0e-6f && v > 0.0f)
        {
            const float level = juce::jmax (20.0f * std::log10 (juce::jmax (v, 1.0e-12f)), -1000.0f);
            const float over = level - threshold;
            float h = 0.0f;
            // Soft knee, quadratic across the width of the knee; with knee 6 an overshoot of 0
            // gives 0.5625 dB, and at 3 it reaches 2.25, which joins the straight line.
            if (half > 1.0e-6f)
            {
                if (over >= half)
                    h = slope * over;
                else if (over > -half)
                    h = slope * (over + half) * (over + half) / (2.0f * juce::jmax (knee, 1.0e-6f));
            }
            else if (over > 0.0f)
            {
                h = slope * over;
            }
            d = juce::jlimit (0.0f, maximumReduction, h);
        }
        desired[kk] = d;
        // Targets are renewed only when some channel moves by more than 1e-4 dB, so a steady cut
        // does not restart its step.
        changed = changed || std::abs (d - target[kk]) > 1.0e-4f;
    }

    if (! changed)
        return;
    for (int k = 0; k < ch; ++k)
    {
        const auto kk = (size_t) k;
        target[kk] = desired[kk];
        // Spreads the change over eight samples: from 0 towards 4 dB, 0.5 dB a sample.
        step[kk] = (target[kk] - current[kk]) / (float) gainInterval;
    }
    stepCountdown = gainInterval;
}

void UnmudProcessor::process (juce::dsp::AudioBlock<float> block) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // Limited by the block, the prepared channel count and the records, whichever is smallest.
    const int ch = juce::jmin ((int) block.getNumChannels(), channelCount, (int) records.size());
    const int n = (int) block.getNumSamples();
    if (! prepared || ch < 1 || n < 1)
        return;

    // Settings written between blocks start ramping here.
    setRampTargets();
    if (! isActive())
    {
        // Leaves the block unprocessed; the pending reset keeps stale filter state out when
        // processing resumes.
        lastReductionDb = noReduction;
        resetPending = true;
        return;
    }

    if (resetPending)
    {
        resetPending = false;
        for (auto& r : records)
        {
            r.detector.clearState();
            r.cut.clearState();
        }
        std::fill (envelope.begin(), envelope.end(), 0.0f);
        linkedEnvelope = 0.0f;
    }

    float blockMaximum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float largest = 0.0f;
        for (int k = 0; k < ch; ++k)
        {
            const auto kk = (size_t) k;
            const float e = std::abs (records[kk].detector.process (block.getSample (k, i)));
            const float c = e > envelope[kk] ? attack : release;
            envelope[kk] = c * envelope[kk] + (1.0f - c) * e;
            // The loudest channel's envelope becomes the linked envelope.
            largest = k == 0 ? envelope[kk] : juce::jmax (largest, envelope[kk]);
        }
        linkedEnvelope = largest;

        // sampleCounter carries over between blocks, so gains are computed every eight samples
        // regardless of block size.
        if (++sampleCounter >= gainInterval)
        {
            sampleCounter = 0;
            computeGains (ch);
        }

        if (stepCountdown > 0)
        {
            --stepCountdown;
            for (int k = 0; k < ch; ++k)
                current[(size_t) k] = stepCountdown == 0 ? target[(size_t) k] : current[(size_t) k] + step[(size_t) k];
        }

        for (int k = 0; k < ch; ++k)
        {
            const auto kk = (size_t) k;
            auto& record = records[kk];
            // Written as a negated equality so a NaN cutDesignedFor also forces a design.
            if (! (current[kk] == record.cutDesignedFor))
            {
                // A neighbour with the same reduction lends its coefficients, which saves the pow
                // in designCut.
                if (k > 0 && current[kk] == current[kk - 1])
                    record.cut.copyCoefficients (records[kk - 1].cut);
                else
                    designCut (record.cut, current[kk]);
                record.cutDesignedFor = current[kk];
            }
            applied[kk] = current[kk];
            block.setSample (k, i, record.cut.process (block.getSample (k, i)));
            blockMaximum = juce::jmax (blockMaximum, current[kk]);
        }
    }

    for (auto& r : records)
        for (auto* s : { &r.detector.s1, &r.detector.s2, &r.cut.s1, &r.cut.s2 })
            flush (*s);

    // Reported as a negative dB figure, the largest cut of any sample and channel in the block.
    lastReductionDb = blockMaximum > 1.0e-4f ? -blockMaximum : noReduction;
}

//==============================================================================
void processUnmudMono (UnmudProcessor& processor, float* samples, int n, float& largestReduction) noexcept
{
    processor.process (juce::dsp::AudioBlock<float> (&samples, 1, (size_t) n));
    raise (largestReduction, processor);
}

void processUnmudStereo (UnmudProcessor& left, UnmudProcessor& right, UnmudProcessor& linked,
                         float* const* channels, int n,
                         juce::AudioBuffer<float>& linkedBuffer, juce::AudioBuffer<float>& channelBuffer,
                         const float* sumToMonoGains, float& largestReduction) noexcept
{
    // When the scratch buffers are too small, the channels are left untouched.
    n = juce::jmin (n, linkedBuffer.getNumSamples(), channelBuffer.getNumSamples());
    if (n <= 0 || linkedBuffer.getNumChannels() < 2 || channelBuffer.getNumChannels() < 1)
        return;

    // The linked pass works on copies, so each channel's own pass still sees the original input.
    for (int ch = 0; ch < 2; ++ch)
        linkedBuffer.copyFrom (ch, 0, channels[ch], n);
    linked.process (juce::dsp::AudioBlock<float> (linkedBuffer.getArrayOfWritePointers(), 2, (size_t) n));
    raise (largestReduction, linked);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& single = ch == 0 ? left : right;
        // One scratch channel serves left and right in turn.
        channelBuffer.copyFrom (0, 0, channels[ch], n);
        float* one = channelBuffer.getWritePointer (0);
        single.process (juce::dsp::AudioBlock<float> (&one, 1, (size_t) n));
        raise (largestReduction, single);

        const float* both = linkedBuffer.getReadPointer (ch);
        float* out = channels[ch];
        for (int i = 0; i < n; ++i)
            out[i] = one[i] + (both[i] - one[i]) * sumToMonoGains[i];
    }
}
