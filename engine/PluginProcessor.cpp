#include "PluginProcessor.h"

#include "OutputStages.h"
#include "content/FactoryCabs.h"
#include "editor/TramloAudioProcessorEditor.h"

#include <cmath>

namespace
{
constexpr const char* stateType = "tramloParams";
constexpr int pollerIntervalMs = 16;
constexpr int timerIntervalMs = 50;
} // namespace

juce::AudioProcessor::BusesProperties TramloAudioProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

TramloAudioProcessor::TramloAudioProcessor()
    : AudioProcessor (makeBuses()),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      poller ([this] { handleAsyncUpdate(); })
{
    leftEngine.setTailPhases (0, 2);
    rightEngine.setTailPhases (1, 3);

    for (int slot = 0; slot < 2; ++slot)
    {
        setSlotPresetId (slot, "Factory/Default");
        slotDirty[(size_t) slot].store (false);
        slotHasBaseline[(size_t) slot].store (false);
        slotDiffersMask[(size_t) slot].store (0);
        slotBaselines[(size_t) slot].fill (0.0f);
    }

    for (size_t i = 0; i < ParamIds::all.size(); ++i)
        rawParameterValues[i] = apvts.getRawParameterValue (ParamIds::all[i]);

    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
    {
        trackedIds[i] = trackedParameterIds[i];
        trackedParameters[i] = apvts.getParameter (trackedIds[i]);
        if (trackedParameters[i] != nullptr)
            apvts.addParameterListener (trackedIds[i], this);
    }

    poller.startTimer (pollerIntervalMs);
    startTimer (timerIntervalMs);
}

TramloAudioProcessor::~TramloAudioProcessor()
{
    userCabLibraries.shutdown();

    poller.stopTimer();
    poller.clearPending();
    stopTimer();
    cancelPendingUpdate();
    changeMessagePending.store (false);

    for (const auto& id : trackedIds)
        if (id.isNotEmpty())
            apvts.removeParameterListener (id, this);
}

const juce::String TramloAudioProcessor::getName() const { return "tramlo"; }

float TramloAudioProcessor::cabMakeupFactor()
{
    static const float factor = std::pow (10.0f, 0.405f);
    return factor;
}

CabSettings TramloAudioProcessor::readCabSettings() const noexcept
{
    namespace P = ParamIds;
    const int cabs = juce::jmax (1, (int) factoryCabs().size());
    CabSettings s;
    s.cab1Index = juce::jlimit (1, cabs, juce::roundToInt (raw (P::cab1Index)));
    s.cab2Index = juce::jlimit (1, cabs, juce::roundToInt (raw (P::cab2Index)));
    s.cab1On = raw (P::cab1On) > 0.5f;
    s.cab2On = raw (P::cab2On) > 0.5f;
    s.cab1Flipped = raw (P::cab1PhaseFlip) > 0.5f;
    s.cab2Flipped = raw (P::cab2PhaseFlip) > 0.5f;
    s.cab1LevelDb = raw (P::cab1Vol);
    s.cab2LevelDb = raw (P::cab2Vol);
    s.cab1DelayMs = juce::jlimit (0.0f, 2.0f, raw (P::cab1Delay));
    s.cab2DelayMs = juce::jlimit (0.0f, 2.0f, raw (P::cab2Delay));
    s.blend = raw (P::cabBlend);
    s.roomMix = raw (P::shortRoomMix);
    return s;
}

void TramloAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock engine (engineLock);
    enginePrepared.store (false, std::memory_order_release);
    const juce::ScopedLock state (stateLock);

    currentSampleRate = sampleRate;
    preparedBlockSize = juce::jmax (1, samplesPerBlock);
    dryBuffer.setSize (2, preparedBlockSize, false, false, true);
    dryBuffer.clear();
    sumToMonoGains.assign ((size_t) preparedBlockSize, 0.0f);
    unmudChannelBuffer.setSize (1, preparedBlockSize, false, false, true);
    unmudChannelBuffer.clear();
    unmudLinkedBuffer.setSize (2, preparedBlockSize, false, false, true);
    unmudLinkedBuffer.clear();
    cabEq.setMaximumBlockSize (preparedBlockSize);

    sumToMonoRamp.reset (sampleRate, 0.03);
    sumToMonoRamp.setCurrentAndTargetValue (getTotalNumInputChannels() < 2 || raw (ParamIds::monoStereoMode) > 0.5f ? 1.0f : 0.0f);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) preparedBlockSize, 1 };
    for (auto* e : { &leftEngine, &rightEngine })
    {
        e->setUserBanks (&userCabLibraries.bankRecord (1), &userCabLibraries.bankRecord (2));
        e->prepare (spec);
    }

    cabEq.prepare (sampleRate);

    unmudLeft.prepare (sampleRate, 1);
    unmudRight.prepare (sampleRate, 1);
    unmudLinked.prepare (sampleRate, 2);
    writeUnmudSettings();
    for (auto* u : { &unmudLeft, &unmudRight, &unmudLinked })
        u->snapToTargets();

    const auto settings = readCabSettings();
    for (auto* e : { &leftEngine, &rightEngine })
    {
        e->updateSettings (settings, sampleRate);
        e->selectFactoryIrs (settings.cab1Index, settings.cab2Index);
    }
    leftEngine.rebuildNow();
    rightEngine.rebuildNow();

    enginePrepared.store (true, std::memory_order_release);
    lastCabIndices = { settings.cab1Index, settings.cab2Index };
    cabSettingsDirty.store (false);
    eqCoefficientsDirty.store (true);
    raisePoller();
    limiter.resetGains();

    pushAndSize.prepare (sampleRate, raw (ParamIds::push), raw (ParamIds::size));
    outputGainRamp.reset (sampleRate, 0.02f);
    const float outputDb = raw (ParamIds::outputGain);
    outputGainRamp.setCurrentAndTargetValue (outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f);

    cabMakeupRamp.reset (sampleRate, 0.023);
    cabMakeupRamp.setCurrentAndTargetValue (settings.cab1On || settings.cab2On ? cabMakeupFactor() : 1.0f);
    bypassRamp.reset (sampleRate, 0.03);
    bypassRamp.setCurrentAndTargetValue (raw (ParamIds::bypassOn) > 0.5f ? 0.0f : 1.0f);
    limiter.prepare (sampleRate, clipModeIndex());
}

int TramloAudioProcessor::clipModeIndex() const noexcept
{
    return (int) raw (ParamIds::clipMode);
}

void TramloAudioProcessor::writeUnmudSettings() noexcept
{
    const float threshold = juce::jlimit (-48.0f, 0.0f, raw (ParamIds::unmudThresh));
    const float on = raw (ParamIds::unmudOn) > 0.5f ? 1.0f : 0.0f;
    for (auto* u : { &unmudLeft, &unmudRight, &unmudLinked })
    {
        u->settings.threshold = threshold;
        u->settings.range = UnmudProcessor::maximumReductionDb;
        u->settings.on = on;
        u->settings.link = u == &unmudLinked ? 1.0f : 0.0f;
    }
}

void TramloAudioProcessor::releaseResources()
{
    const juce::ScopedLock engine (engineLock);
    enginePrepared.store (false, std::memory_order_release);
    cabEq.postCabFilters.reset();
    cancelPendingUpdate();
    changeMessagePending.store (false);
    leftEngine.reset();
    rightEngine.reset();
    cabEq.clearBandFilterStates();
    for (auto* u : { &unmudLeft, &unmudRight, &unmudLinked })
        u->reset();
}

void TramloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    const int processed = juce::jmin (channels, 2);
    const bool stereo = processed == 2;

    if (preparedBlockSize <= 0 || samples <= 0 || channels <= 0)
        return;

    if (samples > preparedBlockSize)
    {
        for (int offset = 0; offset < samples; offset += preparedBlockSize)
        {
            juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), channels, offset,
                                            juce::jmin (preparedBlockSize, samples - offset));
            processBlock (slice, midi);
        }
        return;
    }

    for (int ch = processed; ch < channels; ++ch)
        buffer.clear (ch, 0, samples);

    if (getTotalNumInputChannels() == 1 && stereo)
        buffer.copyFrom (1, 0, buffer, 0, 0, samples);

    for (int ch = 0; ch < processed; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, samples);

    const float outputDb = raw (ParamIds::outputGain);
    outputGainRamp.setTargetValue (outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f);
    bypassRamp.setTargetValue (raw (ParamIds::bypassOn) > 0.5f ? 0.0f : 1.0f);
    limiter.setTargets (clipModeIndex(), (float) currentSampleRate);

    const auto settings = readCabSettings();
    if (cabSettingsDirty.exchange (false))
    {
        leftEngine.updateSettings (settings, currentSampleRate);
        rightEngine.updateSettings (settings, currentSampleRate);
        if (settings.cab1Index != lastCabIndices[0] || settings.cab2Index != lastCabIndices[1])
        {
            leftEngine.convolver (1).selectFactoryIr (settings.cab1Index);
            leftEngine.convolver (2).selectFactoryIr (settings.cab2Index);
            rightEngine.convolver (1).selectFactoryIr (settings.cab1Index);
            rightEngine.convolver (2).selectFactoryIr (settings.cab2Index);
            lastCabIndices = { settings.cab1Index, settings.cab2Index };
            raisePoller();
        }
    }

    writeUnmudSettings();
    cabEq.setBypassed (raw (ParamIds::cabEqBypass) > 0.5f);

    const bool summed = raw (ParamIds::monoStereoMode) > 0.5f || (stereo && getTotalNumInputChannels() == 1);
    sumToMonoRamp.setTargetValue (summed ? 1.0f : 0.0f);
    for (int i = 0; i < samples; ++i)
        sumToMonoGains[(size_t) i] = sumToMonoRamp.getNextValue();

    // Cab stage.
    float* left = buffer.getWritePointer (0);
    if (stereo)
    {
        float* right = buffer.getWritePointer (1);
        leftEngine.processStereo ({ &left, 1, (size_t) samples }, { &right, 1, (size_t) samples },
                                  settings, rightEngine, sumToMonoGains.data());
        float* channels[] = { left, right };
        cabEq.applyCabEq (channels, 2, samples, currentSampleRate);
    }
    else
    {
        leftEngine.processMono ({ &left, 1, (size_t) samples }, settings);
        cabEq.applyCabEq (&left, 1, samples, currentSampleRate);
    }

    // UNMUD stage: publishes its largest reduction of the block.
    float largestReduction = 0.0f;
    const bool unmudWanted = raw (ParamIds::unmudOn) > 0.5f;
    if (stereo)
    {
        if (unmudWanted || unmudLeft.isActive() || unmudRight.isActive() || unmudLinked.isActive())
        {
            float* channels[] = { left, buffer.getWritePointer (1) };
            processUnmudStereo (unmudLeft, unmudRight, unmudLinked, channels, samples,
                                unmudLinkedBuffer, unmudChannelBuffer, sumToMonoGains.data(), largestReduction);
        }
    }
    else if (unmudWanted || unmudLeft.isActive())
    {
        processUnmudMono (unmudLeft, left, samples, largestReduction);
    }

    if (leftEngine.hasPendingWork() || rightEngine.hasPendingWork())
        raisePoller();

    unmudReductionDb.store (juce::jlimit (0.0f, 24.0f, largestReduction), std::memory_order_relaxed);
    unmudMeterSequence.fetch_add (1, std::memory_order_acq_rel);

    // Cab make-up, following the cabs' power.
    const float power = juce::jlimit (0.0f, 1.0f, leftEngine.currentPower (1) + leftEngine.currentPower (2));
    cabMakeupRamp.setTargetValue (1.0f + power * (cabMakeupFactor() - 1.0f));
    auto applyRamp = [&] (Ramp& ramp)
    {
        const float start = ramp.getCurrentValue();
        ramp.skip (samples);
        const float end = ramp.getCurrentValue();
        for (int ch = 0; ch < processed; ++ch)
            buffer.applyGainRamp (ch, 0, samples, start, end);
    };
    applyRamp (cabMakeupRamp);

    pushAndSize.applyPushAndSize (buffer, processed, samples, raw (ParamIds::push), raw (ParamIds::size));
    applyRamp (outputGainRamp);
    sanitiseOutput (buffer, processed, samples);
    pushAndSize.applySizeMakeup (buffer, processed, samples);
    limiter.process (buffer, processed, samples);

    // Bypass crossfade against the untouched input.
    if (bypassRamp.isSmoothing())
    {
        for (int i = 0; i < samples; ++i)
        {
            const float b = bypassRamp.getNextValue();
            for (int ch = 0; ch < processed; ++ch)
            {
                const float dry = dryBuffer.getSample (ch, i);
                buffer.setSample (ch, i, dry + b * (buffer.getSample (ch, i) - dry));
            }
        }
    }
    else if (bypassRamp.getCurrentValue() == 0.0f)
    {
        for (int ch = 0; ch < processed; ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, samples);
    }
}

double TramloAudioProcessor::getTailLengthSeconds() const
{
    double tail = juce::jmax (userCabLibraries.getTailSeconds (1), userCabLibraries.getTailSeconds (2));
    constexpr auto room = (size_t) ParamIds::indexOf (ParamIds::shortRoomMix);
    if (rawParameterValues[room] != nullptr && rawParameterValues[room]->load() > 0.0f)
        tail += 1.0;

    double rate = getSampleRate();
    rate = std::isfinite (rate) ? juce::jmax (rate, 768000.0) : 768000.0;

    if (std::isfinite (tail) && tail < 2147483646.0 / rate)
        return tail;
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TramloAudioProcessor();
}

juce::AudioProcessorEditor* TramloAudioProcessor::createEditor()
{
    return new TramloAudioProcessorEditor (*this);
}

bool TramloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const int outChannels = out.size();
    if (outChannels != 1 && outChannels != 2)
        return false;
    if (in == out)
        return true;
    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

void TramloAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock state (stateLock);
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TramloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock state (stateLock);
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateType))
        return;
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

void TramloAudioProcessor::serviceEngine()
{
    const juce::ScopedLock engine (engineLock);
    if (! enginePrepared.load (std::memory_order_acquire))
        return;
    leftEngine.convolver (1).serviceCommands();
    leftEngine.convolver (2).serviceCommands();
    rightEngine.convolver (1).serviceCommands();
    rightEngine.convolver (2).serviceCommands();
}

void TramloAudioProcessor::handleAsyncUpdate()
{
    if (changeMessagePending.exchange (false))
        sendChangeMessage();
    serviceEngine();
}

void TramloAudioProcessor::timerCallback()
{
    serviceEngine();
}

void TramloAudioProcessor::parameterChanged (const juce::String& id, float)
{
    // Wait-free: any thread, possibly the audio thread under automation.
    if (id.startsWith ("cabEq") || id.startsWith ("eq") || id == ParamIds::unmudThresh)
        eqCoefficientsDirty.store (true);
    else if (id.startsWith ("cab") || id.contains ("Room"))
        cabSettingsDirty.store (true);

    if (id == ParamIds::cab1Index || id == ParamIds::cab2Index)
    {
        const auto settings = readCabSettings();
        leftEngine.convolver (1).selectFactoryIr (settings.cab1Index);
        leftEngine.convolver (2).selectFactoryIr (settings.cab2Index);
        rightEngine.convolver (1).selectFactoryIr (settings.cab1Index);
        rightEngine.convolver (2).selectFactoryIr (settings.cab2Index);
        raisePoller();
    }

    dirtyRecheckRequested.store (true);
    raisePoller();
}

juce::String TramloAudioProcessor::getSlotPresetId (int slot) const
{
    const juce::ScopedLock names (slotNameLock);
    return slotPresetIds[slot == 1 ? 1 : 0];
}

void TramloAudioProcessor::setSlotPresetId (int slot, const juce::String& id)
{
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock names (slotNameLock);
    slotPresetIds[slot == 1 ? 1 : 0] = id;
}
