/*
 * Runs one channel's cabinet chain. Each block's dry input is copied into two cab buffers, and
 * each copy is convolved, delayed by a ramped fractional delay, scaled by its level and ramped in
 * polarity. The two cabs are then mixed with the dry input by the power and blend ramps, and the
 * result is given a room reverb. prepare sizes every buffer to spec.maximumBlockSize, and
 * processMono and processStereo return untouched on larger blocks. The snap flags make the first
 * settings after prepare jump the ramps there instead of fading from zero. In stereo the left
 * engine drives the right engine's channel and room, and mixes both sides towards mono.
 */
#include "CabChannelEngine.h"

#include <algorithm>

namespace
{
// Ramp time for power, delay, polarity, blend and room mix: about 1104 samples at 48 kHz.
constexpr double rampSeconds = 0.023;
constexpr float levelRampSeconds = 0.023f;
// Any wet or mixed sample above 32 in magnitude, or not finite, is silenced by mixSample and
// sanitiseMix.
constexpr float wetLimit = 32.0f;
// While a delay ramp moves, the delay is updated once per 32 samples rather than on every sample.
constexpr int delayChunk = 32;

float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }

// Whether any sample is not an exact zero.
bool holdsSound (const float* x, int n) noexcept
{
    return std::any_of (x, x + n, [] (float v) { return v != 0.0f; });
}

// Final guard on the channel output after mixing, with a bound far tighter than sanitiseCabBlock's
// 1,000,000.
void sanitiseMix (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]) || std::abs (samples[i]) > wetLimit)
            samples[i] = 0.0f;
}
} // namespace

void sanitiseCabBlock (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]) || std::abs (samples[i]) > 1.0e6f)
            samples[i] = 0.0f;
}

CabChannelEngine::CabChannelEngine() = default;

void CabChannelEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    sampleRate = spec.sampleRate;
    const int block = (int) spec.maximumBlockSize;

    for (auto& c : convolvers)
        c.prepare (spec);

    // The lines hold 30 ms (ceil(0.03 × 48000) = 1440 samples), well above the 2 ms the delay
    // ramps are clamped to; jmax keeps at least one sample.
    const int maxDelay = juce::jmax (1, (int) std::ceil (0.03 * sampleRate));
    for (auto& line : delayLines)
        line.prepare (maxDelay);

    for (int k = 0; k < 2; ++k)
    {
        levelGain[(size_t) k].setRampDurationSeconds (levelRampSeconds);
        levelGain[(size_t) k].prepare (spec);
        levelGain[(size_t) k].reset();
        // NAN marks that no level has been set yet. NaN equals nothing, so the next setLevel never
        // returns early and jumps to its value.
        lastLevelDb[(size_t) k] = NAN;
        polarityRamp[(size_t) k].reset (sampleRate, rampSeconds);
        polarityRamp[(size_t) k].setCurrentAndTargetValue (1.0f);
        powerRamp[(size_t) k].reset (sampleRate, rampSeconds);
        powerRamp[(size_t) k].setCurrentAndTargetValue (0.0f);
        delayRamp[(size_t) k].reset (sampleRate, rampSeconds);
        delayRamp[(size_t) k].setCurrentAndTargetValue (0.0f);
        cabBuffers[(size_t) k].setSize (1, block);
        cabBuffers[(size_t) k].clear();
        historyCleared[(size_t) k] = false;
    }

    juce::dsp::ProcessSpec stereoSpec { sampleRate, spec.maximumBlockSize, 2 };
    roomReverb.prepare (spec);
    roomReverbStereo.prepare (stereoSpec);
    roomBuffer.setSize (1, block);
    roomBuffer.clear();
    stereoRoomBuffer.setSize (2, block);
    stereoRoomBuffer.clear();

    blendRamp.reset (sampleRate, rampSeconds);
    blendRamp.setCurrentAndTargetValue (0.0f);
    roomMixRamp.reset (sampleRate, rampSeconds);
    roomMixRamp.setCurrentAndTargetValue (0.0f);
    // With these cleared, the first processChannel and updateRoom jump their ramps straight to the
    // settings.
    powerSnapped = blendSnapped = roomSnapped = false;
}

// Keeps spec and buffers. roomSnapped and the polarity ramps are left as they are, so room mix and
// polarity keep ramping from their current values.
void CabChannelEngine::reset()
{
    for (int k = 0; k < 2; ++k)
    {
        powerRamp[(size_t) k].setCurrentAndTargetValue (0.0f);
        delayRamp[(size_t) k].setCurrentAndTargetValue (0.0f);
        convolvers[(size_t) k].reset();
        delayLines[(size_t) k].reset();
        levelGain[(size_t) k].reset();
        lastLevelDb[(size_t) k] = NAN;
        historyCleared[(size_t) k] = false;
    }
    blendRamp.setCurrentAndTargetValue (0.0f);
    powerSnapped = blendSnapped = false;
    roomReverb.reset();
    roomReverbStereo.reset();
}

void CabChannelEngine::setLevel (int k, float db) noexcept
{
    if (db == lastLevelDb[(size_t) k])
        return;
    const bool first = std::isnan (lastLevelDb[(size_t) k]);
    lastLevelDb[(size_t) k] = db;
    // Levels at or below -100 dB give silence; -6 dB gives 10^(-0.3) ≈ 0.501.
    levelGain[(size_t) k].setGainLinear (db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f);
    // The first level after prepare or reset is where the cab starts, not a
    // ramp from whatever the gain held before (silence for a new engine).
    if (first)
        levelGain[(size_t) k].reset();
}

void CabChannelEngine::updateSettings (const CabSettings& settings, double newSampleRate)
{
    sampleRate = newSampleRate;
    updateRoom (settings);
    setLevel (0, settings.cab1LevelDb);
    setLevel (1, settings.cab2LevelDb);
}

void CabChannelEngine::updateRoom (const CabSettings& settings) noexcept
{
    const float mix = clamp01 (settings.roomMix);
    if (! roomSnapped)
    {
        roomMixRamp.setCurrentAndTargetValue (mix);
        roomSnapped = true;
    }
    else
    {
        // After the first call the mix glides over 23 ms to its clamped target.
        roomMixRamp.setTargetValue (mix);
    }
    setRoomParameters();
}

void CabChannelEngine::setRoomParameters() noexcept
{
    juce::Reverb::Parameters p;
    // Room size follows the ramp's current value, not its target, and is refreshed on each
    // updateRoom. A mix of 0.5 gives 0.5^1.6 ≈ 0.33, × 0.42 ≈ 0.139, + 0.08 ≈ 0.219; mix 0 gives
    // 0.08 and mix 1 gives 0.5.
    p.roomSize = std::pow (roomMixRamp.getCurrentValue(), 1.6f) * 0.42f + 0.08f;
    p.damping = 0.5f;
    // The reverb outputs only its wet signal; callers add it onto the cab output, scaled by the
    // room mix.
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    roomReverb.setParameters (p);
    roomReverbStereo.setParameters (p);
}

void CabDelayLine::prepare (int maximumDelaySamples)
{
    maximumDelay = juce::jmax (0, maximumDelaySamples);
    // The ring is a power of two of at least maximumDelay + 2, so masking replaces modulo and the
    // read delayInt + 1 back still stays inside it. For example, 1440 becomes 2048.
    ring.assign ((size_t) juce::nextPowerOfTwo (maximumDelay + 2), 0.0f);
    mask = (int) ring.size() - 1;
    reset();
}

void CabDelayLine::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    position = 0;
}

void CabDelayLine::setDelay (float samples) noexcept
{
    // At 48 kHz, 0.51 ms is 24.48 samples: delayInt 24, delayFrac 0.48.
    const float delay = juce::jlimit (0.0f, (float) maximumDelay, samples);
    delayInt = (int) std::floor (delay);
    delayFrac = delay - (float) delayInt;
}

void CabDelayLine::process (float* samples, int n) noexcept
{
    if (ring.empty())
        return;
    float* r = ring.data();
    for (int i = 0; i < n; ++i)
    {
        // The sample is written before reading, so a delay of 0 returns the current input. With
        // delayFrac 0.48 the output is 52% of the sample delayInt back and 48% of the one before
        // it.
        r[position & mask] = samples[i];
        const float newer = r[(position - delayInt) & mask];
        const float older = r[(position - delayInt - 1) & mask];
        samples[i] = newer + delayFrac * (older - newer);
        position = (position + 1) & mask;
    }
}

void CabChannelEngine::applyCabDelay (float* samples, int n, CabDelayLine& line, Ramp& ramp) noexcept
{
    if (! ramp.isSmoothing())
    {
        line.setDelay ((float) (sampleRate * ramp.getCurrentValue() / 1000.0));
        line.process (samples, n);
        return;
    }

    // Each chunk takes one getNextValue and skips count - 1 more, so the ramp advances exactly n
    // steps per block while the delay moves in 32-sample stairs.
    for (int start = 0; start < n; start += delayChunk)
    {
        const int count = juce::jmin (delayChunk, n - start);
        const float ms = ramp.getNextValue();
        ramp.skip (count - 1);
        line.setDelay ((float) (sampleRate * ms / 1000.0));
        line.process (samples + start, count);
    }
}

void CabChannelEngine::processChannel (juce::dsp::AudioBlock<float> block, const CabSettings& settings) noexcept
{
    const int n = (int) block.getNumSamples();
    float* io = block.getChannelPointer (0);

    const bool on[2] = { settings.cab1On, settings.cab2On };
    const float delays[2] = { settings.cab1DelayMs, settings.cab2DelayMs };
    const bool flipped[2] = { settings.cab1Flipped, settings.cab2Flipped };

    // Power jumps to its settings on the first call after prepare or reset, so a cab that starts
    // on is not faded in.
    if (! powerSnapped)
    {
        for (int k = 0; k < 2; ++k)
            powerRamp[(size_t) k].setCurrentAndTargetValue (on[k] ? 1.0f : 0.0f);
        powerSnapped = true;
    }

    bool live[2];
    for (int k = 0; k < 2; ++k)
    {
        const auto kk = (size_t) k;
        powerRamp[kk].setTargetValue (on[k] ? 1.0f : 0.0f);
        // Delay targets are clamped to 0..2 ms.
        delayRamp[kk].setTargetValue (juce::jlimit (0.0f, 2.0f, delays[k]));
        polarityRamp[kk].setTargetValue (flipped[k] ? -1.0f : 1.0f);
        // A cab stays live while its power ramp moves, so a fade-out keeps convolving until it
        // reaches zero.
        live[k] = powerRamp[kk].isSmoothing() || powerRamp[kk].getTargetValue() > 0.5f;

        float* wet = cabBuffers[kk].getWritePointer (0);
        if (live[k])
        {
            historyCleared[kk] = false;
            // Each live cab processes its own copy; io stays dry for the mix below.
            std::copy (io, io + n, wet);
            juce::dsp::AudioBlock<float> wetBlock (&wet, 1, (size_t) n);
            juce::dsp::ProcessContextReplacing<float> context (wetBlock);
            convolvers[kk].process (context);
            applyCabDelay (wet, n, delayLines[kk], delayRamp[kk]);
            levelGain[kk].process (context);
            sanitiseCabBlock (wet, n);
        }
        else
        {
            // An off cab still advances its delay ramp by n and sets its line to the result, so
            // when it comes back the delay is where the ramp would be.
            delayRamp[kk].skip (n);
            delayLines[kk].setDelay ((float) (sampleRate * delayRamp[kk].getCurrentValue() / 1000.0));
            std::fill (wet, wet + n, 0.0f);

            // A cab that has faded out forgets what it played, so switching it
            // on again never replays stale audio.
            if (! historyCleared[kk])
            {
                delayLines[kk].reset();
                convolvers[kk].clearHistory();
                historyCleared[kk] = true;
            }
            convolvers[kk].passOver (n);
        }
    }

    // Polarity ramps only on live cabs, so a flip made while a cab is off starts ramping when the
    // cab returns. Going from 1 to -1 passes through zero over 23 ms.
    for (int k = 0; k < 2; ++k)
    {
        if (! live[k])
            continue;
        auto& ramp = polarityRamp[(size_t) k];
        float* wet = cabBuffers[(size_t) k].getWritePointer (0);
        if (! ramp.isSmoothing())
        {
            const float value = ramp.getCurrentValue();
            if (value != 1.0f)
                juce::FloatVectorOperations::multiply (wet, value, n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
                wet[i] *= ramp.getNextValue();
        }
    }

    // Blend snaps on its first call, in the same way as power.
    if (! blendSnapped)
    {
        blendRamp.setCurrentAndTargetValue (clamp01 (settings.blend));
        blendSnapped = true;
    }
    else
    {
        blendRamp.setTargetValue (clamp01 (settings.blend));
    }

    const float* cab1 = cabBuffers[0].getReadPointer (0);
    const float* cab2 = cabBuffers[1].getReadPointer (0);
    // While any ramp moves, each sample takes its next values; otherwise the targets serve the
    // whole block.
    const bool moving = blendRamp.isSmoothing() || powerRamp[0].isSmoothing() || powerRamp[1].isSmoothing();

    // Here f is blend, e is cab 1 power and d is cab 2 power. With both cabs on, w2 = f and w1 = 1
    // - f. With only cab 1 on, w1 = 1. With both off, c = 0 and the output is the dry input.
    auto mixSample = [] (float in, float c1, float c2, float f, float e, float d)
    {
        const float c = juce::jlimit (0.0f, 1.0f, d + e);
        const float j = d * (1.0f - f) * (1.0f - e) + d * f;
        const float k = f * e * (1.0f - d) + e * (1.0f - f);
        float w2 = 0.5f, w1 = 0.5f;
        if (j + k > 1.0e-6f)
        {
            w2 = j / (j + k);
            w1 = k / (j + k);
        }
        float wet = w2 * c2 + w1 * c1;
        if (! std::isfinite (wet) || std::abs (wet) > wetLimit)
            wet = 0.0f;
        return (1.0f - c) * in + c * wet;
    };

    if (moving)
    {
        for (int i = 0; i < n; ++i)
            io[i] = mixSample (io[i], cab1[i], cab2[i], blendRamp.getNextValue(),
                               powerRamp[0].getNextValue(), powerRamp[1].getNextValue());
    }
    else
    {
        const float f = blendRamp.getTargetValue(), e = powerRamp[0].getTargetValue(), d = powerRamp[1].getTargetValue();
        for (int i = 0; i < n; ++i)
            io[i] = mixSample (io[i], cab1[i], cab2[i], f, e, d);
    }

    sanitiseMix (io, n);
}

bool CabChannelEngine::holdsNothing() const noexcept
{
    return convolvers[0].holdsNothing() && convolvers[1].holdsNothing();
}

void CabChannelEngine::placeAfresh() noexcept
{
    for (auto& c : convolvers)
        c.placeAfresh();
}

void CabChannelEngine::processMono (juce::dsp::AudioBlock<float> block, const CabSettings& settings) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const int n = (int) block.getNumSamples();
    // Empty blocks, or blocks larger than prepared, pass through untouched.
    if (n < 1 || n > (int) spec.maximumBlockSize)
        return;

    // As in processStereo: both convolvers are placed afresh together or not at all.
    if (holdsSound (block.getChannelPointer (0), n) && holdsNothing())
        placeAfresh();

    processChannel (block, settings);

    updateRoom (settings);
    // When the room mix has settled at 0, the reverb is neither run nor advanced.
    if (! roomMixRamp.isSmoothing() && roomMixRamp.getTargetValue() <= 1.0e-6f)
        return;

    float* io = block.getChannelPointer (0);
    float* room = roomBuffer.getWritePointer (0);
    // The reverb is fed the finished cab output, and its output is added back scaled by the room
    // mix, sample by sample.
    std::copy (io, io + n, room);
    juce::dsp::AudioBlock<float> roomBlock (&room, 1, (size_t) n);
    roomReverb.process (juce::dsp::ProcessContextReplacing<float> (roomBlock));
    for (int i = 0; i < n; ++i)
        io[i] += roomMixRamp.getNextValue() * room[i];
}

// s holds per-sample sum-to-mono gains and must have at least n entries.
void CabChannelEngine::processStereo (juce::dsp::AudioBlock<float> left, juce::dsp::AudioBlock<float> right,
                                      const CabSettings& settings, CabChannelEngine& rightEngine,
                                      const float* s) noexcept
{
    const int n = (int) left.getNumSamples();
    if (n < 1 || n > (int) spec.maximumBlockSize || (int) right.getNumSamples() != n)
        return;

    float* l = left.getChannelPointer (0);
    float* r = right.getChannelPointer (0);
    for (int i = 0; i < n; ++i)
    {
        // With l = 1, r = 0 and s = 0.5: m = 0.5, so l becomes 0.75 and r becomes 0.25. With s = 1
        // both sides become their average.
        const float m = (l[i] + r[i]) * 0.5f;
        l[i] += (m - l[i]) * s[i];
        r[i] += (m - r[i]) * s[i];
    }

    // The first sound after a silence that left all four convolvers holding
    // nothing places all their blocks afresh, from the start of this call, so
    // what comes out depends on the sound and the calls, not on how long the
    // silence lasted (a host may play any number of silent calls before a
    // render's first sound). Otherwise none moves, not even one that holds
    // nothing while another still rings (a cab changed in a pause, a channel
    // silent for longer than the other): the four stay on one count of
    // samples, where their tail phases keep their largest FFTs in different
    // calls.
    if ((holdsSound (l, n) || holdsSound (r, n)) && holdsNothing() && rightEngine.holdsNothing())
    {
        placeAfresh();
        rightEngine.placeAfresh();
    }

    // Each engine convolves its own side with its own cabs but the same settings.
    processChannel (left, settings);
    rightEngine.processChannel (right, settings);
    updateRoom (settings);
    rightEngine.updateRoom (settings);

    float* room = roomBuffer.getWritePointer (0);
    float* rightRoom = rightEngine.roomBuffer.getWritePointer (0);
    float* stereo0 = stereoRoomBuffer.getWritePointer (0);
    float* stereo1 = stereoRoomBuffer.getWritePointer (1);
    std::copy (l, l + n, room);
    std::copy (r, r + n, rightRoom);
    // The stereo reverb is fed from the left cab output only, with its second input silent.
    std::copy (l, l + n, stereo0);
    std::fill (stereo1, stereo1 + n, 0.0f);

    // Whether the room runs is judged by the left engine's ramp alone; the right engine's ramp is
    // still advanced below.
    const bool roomActive = roomMixRamp.isSmoothing() || roomMixRamp.getTargetValue() > 1.0e-6f;
    if (roomActive)
    {
        juce::dsp::AudioBlock<float> roomBlock (&room, 1, (size_t) n);
        roomReverb.process (juce::dsp::ProcessContextReplacing<float> (roomBlock));
        juce::dsp::AudioBlock<float> rightRoomBlock (&rightRoom, 1, (size_t) n);
        rightEngine.roomReverb.process (juce::dsp::ProcessContextReplacing<float> (rightRoomBlock));
        float* stereoChannels[] = { stereo0, stereo1 };
        juce::dsp::AudioBlock<float> stereoBlock (stereoChannels, 2, (size_t) n);
        roomReverbStereo.process (juce::dsp::ProcessContextReplacing<float> (stereoBlock));
    }

    for (int i = 0; i < n; ++i)
    {
        const float f = s[i];
        const float h = roomMixRamp.getNextValue();
        const float g = rightEngine.roomMixRamp.getNextValue();
        const float cabLeft = l[i];
        float t = cabLeft, v = r[i], u = cabLeft, k = 0.0f;
        if (roomActive)
        {
            t = cabLeft + h * room[i];
            v = r[i] + g * rightRoom[i];
            u = cabLeft + h * stereo0[i];
            k = h * stereo1[i];
        }
        // At f = 0 each side is its own cab plus its own mono room. At f = 1 the left side is the
        // left cab plus the stereo reverb's first channel.
        l[i] = t + (u - t) * f;
        // At f = 1 the right side is the left cab plus the stereo reverb's second channel, so a
        // mono sum keeps a stereo room.
        r[i] = v + (cabLeft + k - v) * f;
    }
}

void CabChannelEngine::setUserBanks (const CabCore::UserIRBank::Record* cab1Bank, const CabCore::UserIRBank::Record* cab2Bank)
{
    convolvers[0].setUserBank (cab1Bank);
    convolvers[1].setUserBank (cab2Bank);
}

void CabChannelEngine::selectFactoryIrs (int cab1Index, int cab2Index)
{
    convolvers[0].selectFactoryIr (cab1Index);
    convolvers[1].selectFactoryIr (cab2Index);
}

void CabChannelEngine::rebuildNow()
{
    // Each convolver is rebuilt at its own current factory index.
    for (auto& c : convolvers)
        c.rebuildNow (c.getFactoryIndex());
}

void CabChannelEngine::serviceCommands()
{
    for (auto& c : convolvers)
        c.serviceCommands();
}

void CabChannelEngine::setRenderingOffline (bool offline, int callSamples)
{
    for (auto& c : convolvers)
        c.setRenderingOffline (offline, callSamples);
}

bool CabChannelEngine::hasPendingWork() const noexcept
{
    return convolvers[0].hasPendingWork() || convolvers[1].hasPendingWork();
}

void CabChannelEngine::selectUserIr (int cab, int index) { convolver (cab).selectUserIr (index); }
void CabChannelEngine::revertToFactory (int cab) { convolver (cab).revertToFactory(); }
// Cab 2 maps to the second convolver and any other value to the first, as in convolver().
int CabChannelEngine::selectedUserIr (int cab) const noexcept { return convolvers[cab == 2 ? 1 : 0].getUserIrIndex(); }
