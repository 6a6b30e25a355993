#include "PluginProcessor.h"

#include "OutputStages.h"
#include "ParameterStoreHost.h"
#include "SlotState.h"
#include "content/FactoryCabs.h"
#include "content/StateXml.h"
#include "content/UserCabsState.h"
#include "editor/TramloAudioProcessorEditor.h"
#include "uikit/Rescale.h"
#include "uikit/ThemeFonts.h"

#include <cmath>
#include <cstdio>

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

    // The factory default, applied before any listener or callback is in
    // place: it changes parameter values only.
    presetManager = std::make_unique<PresetManager> (apvts, "tramloCab", legacyParameterIds());
    const auto defaultPreset = presetManager->findPresetFile ("Factory/Default");
    if (defaultPreset.existsAsFile())
        presetManager->loadPresetFile (defaultPreset);

    for (int slot = 0; slot < 2; ++slot)
    {
        setSlotPresetId (slot, "Factory/Default");
        slotDirty[(size_t) slot].store (false);
        slotHasBaseline[(size_t) slot].store (false);
        slotDiffersMask[(size_t) slot].store (0);
        for (auto& value : slotBaselines[(size_t) slot])
            value.store (0.0f);
    }

    for (size_t i = 0; i < ParamIds::all.size(); ++i)
        rawParameterValues[i] = apvts.getRawParameterValue (ParamIds::all[i]);

    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
    {
        trackedIds[i] = trackedParameterIds[i];
        trackedParameters[i] = apvts.getParameter (trackedIds[i]);
        trackedDecimals[i] = SlotState::baselineDecimals (trackedIds[i]);
        if (trackedParameters[i] != nullptr)
            apvts.addParameterListener (trackedIds[i], this);
    }

    for (auto* e : { &leftEngine, &rightEngine })
        e->setUserBanks (&userCabLibraries.bankRecord (1), &userCabLibraries.bankRecord (2));

    userCabLibraries.onSelectionChanged = [this] (int cab, int selected) { handleUserIrSelectionChanged (cab, selected); };
    userCabLibraries.onResultsReady = [this] { handleUserIrResultsReady(); };
    userCabLibraries.onFactoryFallback = [this] (int cab) { handleFactoryFallback (cab); };
    userCabLibraries.onUserStateChanged = [this] { handleUserIrStateChanged(); };
    presetManager->userCabsCheck = userCabsCheck();
    presetManager->onApplyUserCabs = [this] (const juce::ValueTree& preset) { return applyPresetUserCabs (preset); };
    presetManager->onBeforeSave = [this] (juce::ValueTree& preset) { writeUserCabsForSave (preset); };

    userCabBaselines[0] = userCabBaselines[1] = userCabLibraries.getStateXml();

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
    s.cab1Index = juce::jlimit (1, cabs, juce::roundToInt (raw<P::cab1Index>()));
    s.cab2Index = juce::jlimit (1, cabs, juce::roundToInt (raw<P::cab2Index>()));
    s.cab1On = raw<P::cab1On>() > 0.5f;
    s.cab2On = raw<P::cab2On>() > 0.5f;
    s.cab1Flipped = raw<P::cab1PhaseFlip>() > 0.5f;
    s.cab2Flipped = raw<P::cab2PhaseFlip>() > 0.5f;
    s.cab1LevelDb = raw<P::cab1Vol>();
    s.cab2LevelDb = raw<P::cab2Vol>();
    s.cab1DelayMs = juce::jlimit (0.0f, 2.0f, raw<P::cab1Delay>());
    s.cab2DelayMs = juce::jlimit (0.0f, 2.0f, raw<P::cab2Delay>());
    s.blend = raw<P::cabBlend>();
    s.roomMix = raw<P::shortRoomMix>();
    return s;
}

void TramloAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // User-IR loads finish first, so the engines are built with what they load.
    while (userCabLibraries.hasJobs())
        juce::Thread::sleep (1);
    userCabLibraries.applyFinishedLoads();

    const juce::ScopedLock engine (engineLock);
    enginePrepared.store (false, std::memory_order_release);
    const juce::ScopedLock state (stateLock);

    if (! inactiveSlotSeeded)
    {
        // The first switch then leads to the same settings.
        const auto inactive = activeSlot() == 0 ? 1u : 0u;
        bool empty = false;
        {
            const SlotState::SpinLockGuard spin (snapshotSpinLock);
            empty = slotSnapshots[inactive].isEmpty();
        }
        if (empty)
        {
            juce::MemoryBlock live;
            captureLiveSnapshotWithBaseline (live, userCabBaselines[activeSlot()]);
            const SlotState::SpinLockGuard spin (snapshotSpinLock);
            slotSnapshots[inactive] = std::move (live);
        }
        inactiveSlotSeeded = true;
    }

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
    sumToMonoRamp.setCurrentAndTargetValue (getTotalNumInputChannels() < 2 || raw<ParamIds::monoStereoMode>() > 0.5f ? 1.0f : 0.0f);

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

    pushAndSize.prepare (sampleRate, raw<ParamIds::push>(), raw<ParamIds::size>());
    outputGainRamp.reset (sampleRate, 0.02f);
    const float outputDb = raw<ParamIds::outputGain>();
    outputGainRamp.setCurrentAndTargetValue (outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f);

    cabMakeupRamp.reset (sampleRate, 0.023);
    cabMakeupRamp.setCurrentAndTargetValue (settings.cab1On || settings.cab2On ? cabMakeupFactor() : 1.0f);
    bypassRamp.reset (sampleRate, 0.03);
    bypassRamp.setCurrentAndTargetValue (raw<ParamIds::bypassOn>() > 0.5f ? 0.0f : 1.0f);
    limiter.prepare (sampleRate, clipModeIndex());
}

int TramloAudioProcessor::clipModeIndex() const noexcept
{
    return (int) raw<ParamIds::clipMode>();
}

void TramloAudioProcessor::writeUnmudSettings() noexcept
{
    const float threshold = juce::jlimit (-48.0f, 0.0f, raw<ParamIds::unmudThresh>());
    const float on = raw<ParamIds::unmudOn>() > 0.5f ? 1.0f : 0.0f;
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

    const float outputDb = raw<ParamIds::outputGain>();
    outputGainRamp.setTargetValue (outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f);
    bypassRamp.setTargetValue (raw<ParamIds::bypassOn>() > 0.5f ? 0.0f : 1.0f);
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
    cabEq.setBypassed (raw<ParamIds::cabEqBypass>() > 0.5f);

    const bool summed = raw<ParamIds::monoStereoMode>() > 0.5f || (stereo && getTotalNumInputChannels() == 1);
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
    const bool unmudWanted = raw<ParamIds::unmudOn>() > 0.5f;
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

    pushAndSize.applyPushAndSize (buffer, processed, samples, raw<ParamIds::push>(), raw<ParamIds::size>());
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
    // The host sees the scaling editor; the real editor keeps its design size inside it.
    return new kexRescale::Editor (*this, std::make_unique<TramloAudioProcessorEditor> (*this), "tramlo",
                                   ThemeFonts::medium (18.0f));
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

// ALIGN.

void TramloAudioProcessor::setParameterWithGesture (const juce::String& id, float plainValue)
{
    if (auto* parameter = apvts.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

AlignResult TramloAudioProcessor::alignCabs (int cab1FactoryIndex, int cab2FactoryIndex)
{
    // Nothing while a user-IR load is requested or running on either cab.
    if (userCabLibraries.getProgress (1) >= 0.0f || userCabLibraries.getProgress (2) >= 0.0f)
        return {};

    const double rate = currentSampleRate > 0.0 ? currentSampleRate : 48000.0;
    align::CabSource first, second;
    if (cab1FactoryIndex > 0 && cab2FactoryIndex > 0)
    {
        first.factoryIndex = cab1FactoryIndex;
        second.factoryIndex = cab2FactoryIndex;
    }
    else
    {
        const auto settings = readCabSettings();
        first = { settings.cab1Index, leftEngine.selectedUserIr (1), &userCabLibraries.bankRecord (1) };
        second = { settings.cab2Index, leftEngine.selectedUserIr (2), &userCabLibraries.bankRecord (2) };
    }

    AlignResult result;
    if (! align::alignSources (first, second, rate, result))
        return result;

    const bool cab1Flipped = raw<ParamIds::cab1PhaseFlip>() > 0.5f;
    setParameterWithGesture (ParamIds::cab1Delay, result.cab1DelayMs);
    setParameterWithGesture (ParamIds::cab2Delay, result.cab2DelayMs);
    setParameterWithGesture (ParamIds::cab2PhaseFlip, result.polarityInverted != cab1Flipped ? 1.0f : 0.0f);

    result.cab1DelayMs = raw<ParamIds::cab1Delay>();
    result.cab2DelayMs = raw<ParamIds::cab2Delay>();
    result.applied = true;
    return result;
}

// Host state.

namespace
{
constexpr const char* hostStateType = "tramloState";

const char* flag (bool value) { return value ? "1" : "0"; }

juce::String baselineText (const std::array<std::atomic<float>, ParamIds::numTracked>& values)
{
    juce::StringArray parts;
    for (const auto& value : values)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9f", (double) value.load());
        parts.add (text);
    }
    return parts.joinIntoString (",");
}
} // namespace

void TramloAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock state (stateLock);

    juce::XmlElement root (hostStateType);
    root.setAttribute ("isStateA", flag (isStateA.load()));
    root.setAttribute ("uiShortcutsEnabled", flag ((uiShortcutState.load() & 1) != 0));
    root.setAttribute ("globalBypassOn", flag (raw<ParamIds::bypassOn>() > 0.5f));

    // Saving refreshes the active slot's stored snapshot.
    juce::MemoryBlock live;
    captureLiveSnapshotWithBaseline (live, userCabBaselines[activeSlot()]);
    std::array<juce::String, 2> encoded;
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        slotSnapshots[activeSlot()].swapWith (live);
        encoded[0] = slotSnapshots[0].toBase64Encoding();
        encoded[1] = slotSnapshots[1].toBase64Encoding();
    }
    root.createNewChildElement ("STATE_A")->addTextElement (encoded[0]);
    root.createNewChildElement ("STATE_B")->addTextElement (encoded[1]);
    root.setAttribute ("pluginVersion", "1.0.0");

    std::array<juce::String, 2> presetIds;
    {
        const juce::ScopedLock names (slotNameLock);
        presetIds = slotPresetIds;
    }

    auto* ui = root.createNewChildElement ("UI");
    ui->setAttribute ("presetAPath", presetIds[0]);
    ui->setAttribute ("presetBPath", presetIds[1]);
    ui->setAttribute ("presetA", presetIds[0]);
    ui->setAttribute ("presetB", presetIds[1]);
    ui->setAttribute ("dirtyA", flag (slotDirty[0].load()));
    ui->setAttribute ("dirtyB", flag (slotDirty[1].load()));
    ui->setAttribute ("hasBaselineA", flag (slotHasBaseline[0].load()));
    ui->setAttribute ("hasBaselineB", flag (slotHasBaseline[1].load()));
    ui->setAttribute ("baselineA01", baselineText (slotBaselines[0]));
    ui->setAttribute ("baselineB01", baselineText (slotBaselines[1]));

    copyXmlToBinary (root, destData);
}

bool TramloAudioProcessor::fillSlotRestore (const juce::XmlElement& root, const juce::XmlElement* ui,
                                            const juce::String& letter, SlotRestore& record)
{
    const juce::XmlElement* stateElement = nullptr;
    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("STATE_" + letter))
        {
            stateElement = child;
            break;
        }
    if (stateElement == nullptr || ! isValidBase64Snapshot (stateElement->getAllSubText(), record.block))
        return false;

    auto xml = isValidStateBlob (record.block.getData(), record.block.getSize(), StateXml::maxSlotSnapshotBytes);
    if (xml == nullptr || ! validateStateXml (*xml, apvts, legacyParameterIds(), {}, {}, userCabsCheck()))
        return false;

    record.tree = juce::ValueTree::fromXml (*xml);
    if (! completeParamList (record.tree, apvts, { ParamIds::bypassOn }))
        return false;

    SlotState::stripSlotOnlyState (record.tree);
    if (! SlotState::treeToBinary (record.tree, record.block))
        return false;

    record.valid = true;
    record.baseline.fill (0.0f);

    const auto attribute = [ui] (const juce::String& name) { return ui != nullptr ? ui->getStringAttribute (name) : juce::String(); };
    const auto boolAttribute = [ui] (const juce::String& name) { return ui != nullptr && ui->getBoolAttribute (name, false); };
    const bool hasBaseline = boolAttribute ("hasBaseline" + letter);

    if (ui != nullptr && ui->hasAttribute ("preset" + letter + "Path"))
        record.presetId = attribute ("preset" + letter + "Path");
    else if (ui != nullptr && ui->hasAttribute ("preset" + letter))
        record.presetId = attribute ("preset" + letter);

    auto tokens = juce::StringArray::fromTokens (attribute ("baseline" + letter + "01"), ",", {});
    if (tokens.size() == ParamIds::numTracked + 1)
        tokens.remove (0);

    if (hasBaseline && tokens.size() == ParamIds::numTracked)
    {
        bool allParsed = true;
        for (int i = 0; i < ParamIds::numTracked && allParsed; ++i)
        {
            double value = 0.0;
            allParsed = parseStrictNumber (tokens[i], value);
            if (allParsed)
                record.baseline[(size_t) i] = (float) juce::jlimit (0.0, 1.0, value);
        }
        if (allParsed)
        {
            record.dirty = boolAttribute ("dirty" + letter);
            return true;
        }
    }

    // No usable baseline: the snapshot's own values are the baseline.
    for (size_t i = 0; i < trackedParameters.size(); ++i)
    {
        record.baseline[i] = 0.0f;
        const auto* parameter = trackedParameters[i];
        const auto entry = record.tree.getChildWithProperty ("id", trackedIds[i]);
        if (parameter == nullptr || ! entry.isValid() || ! entry.getType().toString().equalsIgnoreCase ("PARAM"))
            continue;
        const auto& range = parameter->getNormalisableRange();
        const auto plain = range.snapToLegalValue ((float) (double) entry.getProperty ("value"));
        record.baseline[i] = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plain));
    }
    record.dirty = false;
    return true;
}

void TramloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock state (stateLock);
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto root = isValidStateBlob (data, (std::size_t) sizeInBytes, StateXml::maxHostStateBytes);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (hostStateType))
        return;

    const auto* ui = root->getChildByName ("UI");
    std::array<SlotRestore, 2> records;
    records[0].valid = fillSlotRestore (*root, ui, "A", records[0]);
    records[1].valid = fillSlotRestore (*root, ui, "B", records[1]);
    if (! records[0].valid && ! records[1].valid)
        return;

    size_t active = root->getBoolAttribute ("isStateA", true) ? 0u : 1u;
    if (! records[active].valid)
        active = 1u - active;
    const auto other = 1u - active;
    if (! records[other].valid)
        records[other] = records[active];

    const bool bypass = root->hasAttribute ("globalBypassOn") ? root->getBoolAttribute ("globalBypassOn")
                                                              : raw<ParamIds::bypassOn>() >= 0.5f;

    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        SlotState::copyBlock (slotSnapshots[0], records[0].block);
        SlotState::copyBlock (slotSnapshots[1], records[1].block);
    }

    suppressDirtyChecks (300);
    isStateA.store (active == 0);

    const int shortcuts = root->hasAttribute ("uiShortcutsEnabled") ? root->getStringAttribute ("uiShortcutsEnabled").getIntValue() : 1;
    auto current = uiShortcutState.load();
    while ((current & 2) == 0
           && ! uiShortcutState.compare_exchange_weak (current, (std::uint8_t) (shortcuts != 0 ? 1 : 0)))
    {
    }

    // The active record's block is what was just stored as its snapshot.
    restoreSlotFromHostState (records[active].block);

    if (auto* bypassParameter = apvts.getParameter (ParamIds::bypassOn))
        bypassParameter->setValueNotifyingHost (bypass ? 1.0f : 0.0f);

    for (size_t slot = 0; slot < 2; ++slot)
    {
        const auto& record = records[slot];
        userCabBaselines[slot] = userCabBaselineOf (record.tree);
        setSlotPresetId ((int) slot, record.presetId);
        if (! record.dirty)
            slotDiffersMask[slot].store (0);
        slotDirty[slot].store (record.dirty);
        slotHasBaseline[slot].store (true);
        for (size_t i = 0; i < record.baseline.size(); ++i)
            slotBaselines[slot][i].store (record.baseline[i]);
    }

    inactiveSlotSeeded = true;
    refreshSlotDirtyState ((int) active);
    dirtyCheckHoldOffUntil.store (0);
    raiseChangeMessage();
}

void TramloAudioProcessor::serviceEngine()
{
    const juce::ScopedLock engine (engineLock);
    userCabLibraries.applyFinishedLoads();
    if (! enginePrepared.load (std::memory_order_acquire))
        return;
    leftEngine.convolver (1).serviceCommands();
    leftEngine.convolver (2).serviceCommands();
    rightEngine.convolver (1).serviceCommands();
    rightEngine.convolver (2).serviceCommands();
}

void TramloAudioProcessor::handleAsyncUpdate()
{
    if (hostNotifyPending.exchange (false))
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    if (dirtyRecheckRequested.exchange (false))
    {
        const juce::ScopedLock state (stateLock);
        refreshSlotDirtyState ((int) activeSlot());
    }
    if (changeMessagePending.exchange (false))
        sendChangeMessage();
    serviceEngine();
    applyPendingCabFallbacks();
}

void TramloAudioProcessor::timerCallback()
{
    serviceEngine();
    applyPendingCabFallbacks();
}

void TramloAudioProcessor::applyPendingCabFallbacks()
{
    const int bits = pendingCabFallbacks.exchange (0);
    if (bits == 0)
        return;

    const auto fallBack = [this] (const char* id)
    {
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    };
    if ((bits & 1) != 0)
        fallBack (ParamIds::cab1Index);
    if ((bits & 2) != 0)
        fallBack (ParamIds::cab2Index);

    noIrFlashFlags.fetch_or (bits);
    raiseChangeMessage();
}

void TramloAudioProcessor::handleUserIrSelectionChanged (int cab, int selected)
{
    const int slot = cab == 2 ? 2 : 1;
    if (selected > 0)
    {
        leftEngine.selectUserIr (slot, selected);
        rightEngine.selectUserIr (slot, selected);
    }
    else if (leftEngine.selectedUserIr (slot) > 0 || rightEngine.selectedUserIr (slot) > 0)
    {
        leftEngine.revertToFactory (slot);
        rightEngine.revertToFactory (slot);
    }
    dirtyRecheckRequested.store (true);
    raiseChangeMessage();
}

bool TramloAudioProcessor::applyPresetUserCabs (const juce::ValueTree& preset)
{
    UserCabLibraries::SlotSelections selections;
    if (! parseUserCabsTree (preset, selections))
        return false;

    for (const auto& selection : selections)
        if (! selection.paths.isEmpty())
            return userCabLibraries.restoreFromState (preset);

    userCabLibraries.emptyBothSlots();
    return true;
}

void TramloAudioProcessor::writeUserCabsForSave (juce::ValueTree& preset)
{
    userCabLibraries.writeStateTo (preset);
}

void TramloAudioProcessor::handleUserIrResultsReady()
{
    raiseChangeMessage();
}

void TramloAudioProcessor::handleFactoryFallback (int cab)
{
    pendingCabFallbacks.fetch_or (cab == 2 ? 2 : 1);
    raiseChangeMessage();
}

void TramloAudioProcessor::handleUserIrStateChanged()
{
    hostNotifyPending.store (true);
    raiseChangeMessage();
}

void TramloAudioProcessor::parameterChanged (const juce::String& id, float)
{
    // Wait-free: any thread, possibly the audio thread under automation. No
    // lock, no allocation.
    struct RecheckOnExit
    {
        TramloAudioProcessor& owner;
        ~RecheckOnExit()
        {
            owner.dirtyRecheckRequested.store (true);
            owner.raisePoller();
        }
    } recheckOnExit { *this };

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

    if (isDirtyCheckSuppressed())
        return;

    for (size_t i = 0; i < trackedIds.size(); ++i)
    {
        if (trackedIds[i] != id)
            continue;

        const auto* parameter = trackedParameters[i];
        const auto slot = activeSlot();
        if (parameter == nullptr || ! slotHasBaseline[slot].load())
            return;

        const bool matches = SlotState::valuesMatch (*parameter, trackedDecimals[i], parameter->getValue(),
                                                     slotBaselines[slot][i].load());
        const auto bit = std::uint64_t { 1 } << i;
        auto mask = slotDiffersMask[slot].load();
        auto updated = mask;
        do
            updated = matches ? (mask & ~bit) : (mask | bit);
        while (! slotDiffersMask[slot].compare_exchange_weak (mask, updated));

        if (slotDirty[slot].exchange (updated != 0) != (updated != 0))
            raiseChangeMessage();
        return;
    }
}

// State slots A and B.

void TramloAudioProcessor::raiseChangeMessage() noexcept
{
    changeMessagePending.store (true);
    raisePoller();
}

void TramloAudioProcessor::suppressDirtyChecks (int ms) noexcept
{
    const auto deadline = juce::Time::getMillisecondCounter() + (std::uint32_t) juce::jmax (ms, 0);
    auto current = dirtyCheckHoldOffUntil.load();
    while (current < deadline && ! dirtyCheckHoldOffUntil.compare_exchange_weak (current, deadline))
    {
    }
}

bool TramloAudioProcessor::isDirtyCheckSuppressed() const noexcept
{
    return juce::Time::getMillisecondCounter() < dirtyCheckHoldOffUntil.load();
}

bool TramloAudioProcessor::valuesMatchBaseline (const juce::String& id, float a, float b) const noexcept
{
    if (auto* parameter = apvts.getParameter (id))
        return SlotState::valuesMatch (*parameter, SlotState::baselineDecimals (id), a, b);
    return std::abs (a - b) <= 0.000001f;
}

juce::String TramloAudioProcessor::getSlotPresetId (int slot) const
{
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock names (slotNameLock);
    return slotPresetIds[clampSlot (slot)];
}

void TramloAudioProcessor::setSlotPresetId (int slot, const juce::String& id)
{
    const juce::ScopedLock state (stateLock);
    const juce::ScopedLock names (slotNameLock);
    slotPresetIds[clampSlot (slot)] = id;
}

void TramloAudioProcessor::refreshSlotDirtyState (int slotIndex)
{
    const auto slot = clampSlot (slotIndex);
    if (! slotHasBaseline[slot].load())
    {
        slotDiffersMask[slot].store (0);
        slotDirty[slot].store (false);
        return;
    }

    std::uint64_t mask = 0;
    for (size_t i = 0; i < trackedParameters.size(); ++i)
        if (const auto* parameter = trackedParameters[i])
            if (! SlotState::valuesMatch (*parameter, trackedDecimals[i], parameter->getValue(), slotBaselines[slot][i].load()))
                mask |= std::uint64_t { 1 } << i;
    slotDiffersMask[slot].store (mask);

    const auto liveUserCabs = userCabLibraries.getStateXml();
    const bool dirty = mask != 0 || liveUserCabs != userCabBaselines[slot];

    if (dirty == slotDirty[slot].load())
        return;
    if (! dirty)
        slotDiffersMask[slot].store (0);
    slotDirty[slot].store (dirty);
    raiseChangeMessage();
}

void TramloAudioProcessor::captureSlotBaseline (int slotIndex)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    suppressDirtyChecks (200);

    for (size_t i = 0; i < trackedParameters.size(); ++i)
    {
        const auto* parameter = trackedParameters[i];
        slotBaselines[slot][i].store (parameter != nullptr ? juce::jlimit (0.0f, 1.0f, parameter->getValue()) : 0.0f);
    }

    userCabBaselines[slot] = userCabLibraries.getStateXml();
    slotHasBaseline[slot].store (true);
    slotDiffersMask[slot].store (0);
    slotDirty[slot].store (false);
    dirtyCheckHoldOffUntil.store (0);
}

void TramloAudioProcessor::captureSlotBaselineIfMissing (int slot)
{
    const juce::ScopedLock state (stateLock);
    if (! slotHasBaseline[clampSlot (slot)].load())
        captureSlotBaseline (slot);
}

void TramloAudioProcessor::captureLiveSnapshotWithBaseline (juce::MemoryBlock& destination, const juce::String& userCabBaseline)
{
    const juce::ScopedLock state (stateLock);
    auto tree = apvts.copyState();
    userCabLibraries.writeStateTo (tree);
    tree.setProperty (SlotState::cabUserBaselineProperty, userCabBaseline, nullptr);
    SlotState::stripSlotOnlyState (tree);
    destination.reset();
    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destination);
}

void TramloAudioProcessor::captureLiveSnapshot (juce::MemoryBlock& destination)
{
    const juce::ScopedLock state (stateLock);
    captureLiveSnapshotWithBaseline (destination, userCabBaselines[activeSlot()]);
}

bool TramloAudioProcessor::isValidSlotSnapshot (const juce::MemoryBlock& snapshot) const
{
    const juce::ScopedLock state (stateLock);
    if (snapshot.isEmpty())
        return false;
    auto xml = getXmlFromBinary (snapshot.getData(), (int) snapshot.getSize());
    if (xml == nullptr)
        return false;
    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.getType().toString().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;
    return isValidUserCabsXml (*xml);
}

const juce::StringArray& TramloAudioProcessor::legacyParameterIds()
{
    static const juce::StringArray ids = legacyParameterIdList();
    return ids;
}

UserCabsXmlCheck TramloAudioProcessor::userCabsCheck()
{
    return &isValidUserCabsXml;
}

juce::String TramloAudioProcessor::userCabBaselineOf (const juce::ValueTree& tree)
{
    if (tree.hasProperty (SlotState::cabUserBaselineProperty))
        return tree[SlotState::cabUserBaselineProperty].toString();
    return normaliseUserCabsXml (tree);
}

bool TramloAudioProcessor::prepareSnapshotForLive (const juce::MemoryBlock& snapshot, juce::ValueTree& tree)
{
    // The same checks and completion as a host state's slot, so that what is
    // applied is a full, in-range parameter list.
    auto xml = isValidStateBlob (snapshot.getData(), snapshot.getSize(), StateXml::maxSlotSnapshotBytes);
    if (xml == nullptr || ! validateStateXml (*xml, apvts, legacyParameterIds(), {}, {}, userCabsCheck()))
        return false;

    tree = juce::ValueTree::fromXml (*xml);
    if (! completeParamList (tree, apvts, { ParamIds::bypassOn }))
        return false;

    SlotState::stripSlotOnlyState (tree);
    return true;
}

bool TramloAudioProcessor::applyPreparedSnapshot (juce::ValueTree tree)
{
    // The user-IR libraries take the snapshot's selections first (reloading
    // them in the background); a refusal leaves the parameters untouched.
    if (! userCabLibraries.restoreFromState (tree))
        return false;

    userCabBaselines[activeSlot()] = userCabBaselineOf (tree);
    tree.removeProperty (SlotState::cabUserBaselineProperty, nullptr);

    SlotState::carryLiveParamEntry (apvts.copyState(), tree, ParamIds::bypassOn);
    apvts.replaceState (tree);
    raiseChangeMessage();
    return true;
}

bool TramloAudioProcessor::restoreSlotFromHostState (const juce::MemoryBlock& snapshot)
{
    const juce::ScopedLock state (stateLock);
    juce::ValueTree tree;
    if (snapshot.isEmpty() || ! prepareSnapshotForLive (snapshot, tree))
        return false;
    return applyPreparedSnapshot (tree);
}

void TramloAudioProcessor::switchToSlotA() { switchToSlot (0); }
void TramloAudioProcessor::switchToSlotB() { switchToSlot (1); }

void TramloAudioProcessor::switchToSlot (size_t target)
{
    const juce::ScopedLock state (stateLock);
    const auto from = activeSlot();
    if (from == target)
        return;

    juce::MemoryBlock stored;
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        SlotState::copyBlock (stored, slotSnapshots[target]);
    }

    // A stored snapshot that cannot be applied stops the switch before
    // anything changes: the active slot and both stored snapshots stay.
    juce::ValueTree prepared;
    if (! stored.isEmpty() && ! prepareSnapshotForLive (stored, prepared))
        return;

    juce::MemoryBlock leaving;
    captureLiveSnapshotWithBaseline (leaving, userCabBaselines[from]);
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        slotSnapshots[from] = std::move (leaving);
    }

    isStateA.store (target == 0);

    // An empty snapshot (never stored): the live values stay and become the slot's.
    if (prepared.isValid())
        applyPreparedSnapshot (prepared);

    captureSlotBaselineIfMissing ((int) target);
    refreshSlotDirtyState ((int) target);
    dirtyCheckHoldOffUntil.store (0);
    raiseChangeMessage();
}

bool TramloAudioProcessor::getSlotSnapshot (int slotIndex, juce::MemoryBlock& destination)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    if (slot == activeSlot())
    {
        captureLiveSnapshotWithBaseline (destination, userCabBaselines[slot]);
    }
    else
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        SlotState::copyBlock (destination, slotSnapshots[slot]);
    }
    return isValidSlotSnapshot (destination);
}

bool TramloAudioProcessor::setSlotSnapshot (int slotIndex, const juce::MemoryBlock& snapshot)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    if (! isValidSlotSnapshot (snapshot))
        return false;

    auto xml = getXmlFromBinary (snapshot.getData(), (int) snapshot.getSize());
    if (xml == nullptr)
        return false;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.getType().toString().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;
    SlotState::stripSlotOnlyState (tree);

    juce::MemoryBlock stripped;
    if (! SlotState::treeToBinary (tree, stripped))
        return false;

    // The active slot is checked for applying before anything is stored, so a
    // refusal changes nothing.
    const bool active = slot == activeSlot();
    juce::ValueTree prepared;
    if (active && ! prepareSnapshotForLive (stripped, prepared))
        return false;

    userCabBaselines[slot] = tree[SlotState::cabUserBaselineProperty].toString();
    {
        const SlotState::SpinLockGuard spin (snapshotSpinLock);
        SlotState::copyBlock (slotSnapshots[slot], stripped);
    }

    if (active)
        applyPreparedSnapshot (prepared);
    return true;
}

bool TramloAudioProcessor::copySlot (int fromIndex, int toIndex)
{
    const juce::ScopedLock state (stateLock);
    const auto from = clampSlot (fromIndex);
    const auto to = clampSlot (toIndex);
    if (from == to)
        return true;

    juce::MemoryBlock snapshot;
    if (! getSlotSnapshot ((int) from, snapshot))
        return false;

    std::vector<float> baseline;
    getSlotBaseline ((int) from, baseline);
    if (! setSlotSnapshot ((int) to, snapshot))
        return false;

    setSlotInfo ((int) to, getSlotPresetId ((int) from), slotDirty[from].load(), slotHasBaseline[from].load(), baseline);
    return true;
}

bool TramloAudioProcessor::resetSlotToDefault (int slotIndex)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);

    auto tree = apvts.copyState();
    SlotState::resetStateToDefaults (tree, apvts);
    SlotState::removeUserCabs (tree);
    tree.removeProperty (SlotState::cabUserBaselineProperty, nullptr);
    SlotState::stripSlotOnlyState (tree);

    juce::MemoryBlock snapshot;
    if (! SlotState::treeToBinary (tree, snapshot) || ! setSlotSnapshot ((int) slot, snapshot))
        return false;

    if (slot == activeSlot())
        captureSlotBaseline ((int) slot);
    else
        slotHasBaseline[slot].store (false);

    setSlotPresetId ((int) slot, "Factory/Default");
    slotDiffersMask[slot].store (0);
    slotDirty[slot].store (false);
    raiseChangeMessage();
    return true;
}

void TramloAudioProcessor::getSlotBaseline (int slotIndex, std::vector<float>& values) const
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    values.resize ((size_t) ParamIds::numTracked);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = slotBaselines[slot][i].load();
}

void TramloAudioProcessor::setSlotInfo (int slotIndex, const juce::String& presetId, bool dirty, bool hasBaseline,
                                        const std::vector<float>& values)
{
    const juce::ScopedLock state (stateLock);
    const auto slot = clampSlot (slotIndex);
    const auto trimmed = presetId.trim();
    setSlotPresetId ((int) slot, trimmed.isEmpty() ? juce::String ("Factory/Default") : trimmed);

    if (! dirty)
        slotDiffersMask[slot].store (0);
    slotDirty[slot].store (dirty);
    slotHasBaseline[slot].store (hasBaseline);

    for (size_t i = 0; i < (size_t) ParamIds::numTracked; ++i)
        slotBaselines[slot][i].store (i < values.size() ? juce::jlimit (0.0f, 1.0f, values[i]) : 0.0f);

    raiseChangeMessage();
}
