/*
 * Runs the plug-in's audio path and connects it to the message thread, the host and the user-IR
 * libraries. processBlock passes input through until a prepare succeeds, slices large host blocks,
 * and calls processPreparedBlock. That method runs, in order, two cab convolution engines, the cab
 * EQ, UNMUD, make-up, PUSH and SIZE, output gain, limiter and a bypass crossfade against a dry
 * copy. Parameter listeners and library callbacks only set atomic flags and raise the poller. The
 * poller's handleAsyncUpdate and the timer then build engines and apply changes under engineLock.
 * Offline calls instead do that work themselves under the same lock, and prepare, release and
 * destruction end their waits through a generation counter.
 */
#include "PluginProcessor.h"

#include "Align.h"
#include "CabChannelEngine.h"
#include "CabEq.h"
#include "CabSettings.h"
#include "HostStateReading.h"
#include "OutputLimiter.h"
#include "PushAndSize.h"
#include "UnmudProcessor.h"
#include "content/FactoryCabs.h"
#include "content/PresetManager.h"
#include "content/UserCabLibraries.h"
#include "content/UserCabsState.h"

#include <cmath>
#include <limits>

namespace
{
constexpr const char* stateType = "tramloParams";
// The poller runs handleAsyncUpdate every 16 ms, so flags raised by listeners or the audio thread
// are acted on within about that time; the 50 ms timer only calls serviceEngine.
constexpr int pollerIntervalMs = 16;
constexpr int timerIntervalMs = 50;
using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
} // namespace

// Holds every audio-thread stage and scratch buffer; prepareToPlay sizes it, and the processor
// reaches it through signalPath.
struct TramloAudioProcessor::SignalPath
{
    // The cab EQ is handed the processor's eqCoefficientsDirty flag, which parameterChanged and
    // prepareToPlay set.
    explicit SignalPath (std::atomic<bool>& eqCoefficientsDirty) : cabEq (eqCoefficientsDirty) {}

    // The convolution engines are built on the message thread: no thread per
    // instance or engine.
    CabChannelEngine leftEngine, rightEngine;
    // Cab indices last handed to the convolvers; processPreparedBlock reselects factory IRs only
    // when a settings change moves one of them.
    std::array<int, 2> lastCabIndices { 0, 0 };
    juce::AudioBuffer<float> dryBuffer;
    // One gain per prepared sample, refilled each block from sumToMonoRamp and read by both the
    // cab stage and the UNMUD stage.
    std::vector<float> sumToMonoGains;
    double currentSampleRate = 48000.0;

    Ramp sumToMonoRamp, outputGainRamp, cabMakeupRamp, bypassRamp;

    // Tone stages: the cab EQ, UNMUD (per channel and linked), PUSH and SIZE,
    // and the limiter.
    CabEq cabEq;
    UnmudProcessor unmudLeft, unmudRight, unmudLinked;
    juce::AudioBuffer<float> unmudLinkedBuffer, unmudChannelBuffer;
    PushAndSize pushAndSize;
    OutputLimiter limiter;

    // Audio thread, in this order: the cab engines and the EQ; UNMUD, which
    // returns its largest reduction; the make-up, PUSH, output gain, output
    // clip, SIZE make-up and limiter; the bypass crossfade.
    void processCabStage (juce::AudioBuffer<float>& buffer, int samples, bool stereo, const CabSettings& settings) noexcept;
    float processUnmudStage (juce::AudioBuffer<float>& buffer, int samples, bool stereo, bool unmudWanted) noexcept;
    void processOutputStages (juce::AudioBuffer<float>& buffer, int processed, int samples, float pushPercent,
                              float sizePercent) noexcept;
    void applyBypass (juce::AudioBuffer<float>& buffer, int processed, int samples) noexcept;
};

// Stereo in and stereo out, both enabled; isBusesLayoutSupported decides which other layouts a
// host may choose.
juce::AudioProcessor::BusesProperties TramloAudioProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

TramloAudioProcessor::TramloAudioProcessor()
    : AudioProcessor (makeBuses()),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      poller ([this] { handleAsyncUpdate(); }),
      userCabLibraries (std::make_unique<UserCabLibraries>()),
      stateSlots (apvts, *userCabLibraries, { changeMessagePending, poller }),
      signalPath (std::make_unique<SignalPath> (eqCoefficientsDirty))
{
    auto& path = *signalPath;
    // The left engine gets phases 0 and 2 and the right engine 1 and 3, so the two engines share
    // no phase value.
    path.leftEngine.setTailPhases (0, 2);
    path.rightEngine.setTailPhases (1, 3);

    // The factory default, applied before any listener or callback is in
    // place: it changes parameter values only.
    presetManager = std::make_unique<PresetManager> (apvts, "tramloCab", legacyParameterIdList());
    const auto defaultPreset = presetManager->findPresetFile ("Factory/Default");
    if (defaultPreset.existsAsFile())
        presetManager->loadPresetFile (defaultPreset);

    // Runs after the default preset has set its values, so the slot bookkeeping starts from that
    // state.
    stateSlots.resetBookkeeping();

    // Cached pointers to the tree's raw values, in the order of ParamIds::all, so reads need no
    // lookup by id on any thread.
    for (size_t i = 0; i < ParamIds::all.size(); ++i)
        rawParameterValues[i] = apvts.getRawParameterValue (ParamIds::all[i]);

    for (size_t i = 0; i < trackedParameterIds.size(); ++i)
    {
        trackedIds[i] = trackedParameterIds[i];
        // Only ids the tree knows get a listener; the destructor removes one for every non-empty
        // id.
        if (apvts.getParameter (trackedIds[i]) != nullptr)
            apvts.addParameterListener (trackedIds[i], this);
    }

    for (auto* e : { &path.leftEngine, &path.rightEngine })
        e->setUserBanks (&userCabLibraries->bankRecord (1), &userCabLibraries->bankRecord (2));

    userCabLibraries->onSelectionChanged = [this] (int cab, int selected) { handleUserIrSelectionChanged (cab, selected); };
    userCabLibraries->onResultsReady = [this] { handleUserIrResultsReady(); };
    userCabLibraries->onFactoryFallback = [this] (int cab) { handleFactoryFallback (cab); };
    userCabLibraries->onUserStateChanged = [this] { handleUserIrStateChanged(); };
    presetManager->userCabsCheck = &isValidUserCabsXml;
    presetManager->onApplyUserCabs = [this] (const juce::ValueTree& preset) { return applyPresetUserCabs (preset); };
    presetManager->onBeforeSave = [this] (juce::ValueTree& preset) { writeUserCabsForSave (preset); };

    // The timers start last, because their callbacks reach the engines, libraries and callbacks
    // set above.
    poller.startTimer (pollerIntervalMs);
    startTimer (timerIntervalMs);
}

TramloAudioProcessor::~TramloAudioProcessor()
{
    // An offline call waiting for user-IR loads stops waiting and leaves
    // before anything is taken down.
    endOfflineWaits();
    // Each offline processBlock holds an Inside counter for its whole call; this spins until the
    // last of them has left.
    while (offlineCallsInside.load (std::memory_order_acquire) > 0)
        juce::Thread::sleep (1);

    // The libraries are shut down only once no offline call can still be inside one.
    userCabLibraries->shutdown();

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
    // Computed once: 10^0.405 is about 2.54, an amplitude boost of 8.1 dB applied when the cabs
    // are fully on.
    static const float factor = std::pow (10.0f, 0.405f);
    return factor;
}

CabSettings TramloAudioProcessor::readCabSettings() const noexcept
{
    namespace P = ParamIds;
    // At least 1, so the range [1, cabs] stays valid with an empty factory list; an index of 2.6
    // rounds to 3, and 0 clamps to 1.
    const int cabs = juce::jmax (1, (int) factoryCabs().size());
    CabSettings s;
    s.cab1Index = juce::jlimit (1, cabs, juce::roundToInt (raw<P::cab1Index>()));
    s.cab2Index = juce::jlimit (1, cabs, juce::roundToInt (raw<P::cab2Index>()));
    // Switch parameters count as on only above 0.5.
    s.cab1On = raw<P::cab1On>() > 0.5f;
    s.cab2On = raw<P::cab2On>() > 0.5f;
    s.cab1Flipped = raw<P::cab1PhaseFlip>() > 0.5f;
    s.cab2Flipped = raw<P::cab2PhaseFlip>() > 0.5f;
    s.cab1LevelDb = raw<P::cab1Vol>();
    s.cab2LevelDb = raw<P::cab2Vol>();
    // Cab delays are held to 0..2 ms, whatever the parameter holds.
    s.cab1DelayMs = juce::jlimit (0.0f, 2.0f, raw<P::cab1Delay>());
    s.cab2DelayMs = juce::jlimit (0.0f, 2.0f, raw<P::cab2Delay>());
    s.blend = raw<P::cabBlend>();
    s.roomMix = raw<P::shortRoomMix>();
    return s;
}

CabEqSettings TramloAudioProcessor::readCabEqSettings() const noexcept
{
    namespace P = ParamIds;
    CabEqSettings s;
    s.hpfHz = raw<P::cabEqHPF>();
    s.lpfHz = raw<P::cabEqLPF>();
    s.bypassed = raw<P::cabEqBypass>() > 0.5f;
    s.bandGainsDb = { raw<P::eq60>(), raw<P::eq125>(), raw<P::eq250>(), raw<P::eq500>(),
                      raw<P::eq1k>(), raw<P::eq2k>(), raw<P::eq4k>(), raw<P::eq8k>() };
    return s;
}

void TramloAudioProcessor::selectFactoryIrs (const CabSettings& settings) noexcept
{
    // Posted to both channels' convolvers; an unchanged index is ignored there.
    auto& path = *signalPath;
    path.leftEngine.convolver (1).selectFactoryIr (settings.cab1Index);
    path.leftEngine.convolver (2).selectFactoryIr (settings.cab2Index);
    path.rightEngine.convolver (1).selectFactoryIr (settings.cab1Index);
    path.rightEngine.convolver (2).selectFactoryIr (settings.cab2Index);
}

CabChannelEngine& TramloAudioProcessor::getChannelEngine (int channel) noexcept
{
    // Channel 1 gives the right engine; any other value, including out-of-range ones, gives the
    // left.
    return channel == 1 ? signalPath->rightEngine : signalPath->leftEngine;
}

void TramloAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    auto& path = *signalPath;
    // Offline waits end before anything else, and the new generation is kept so that only a
    // completed prepare publishes it.
    const auto waitGeneration = endOfflineWaits();
    // At a rate outside the range the processor stays as it is before its
    // first prepare: processBlock leaves the audio alone, and nothing is
    // sized for the rate. The editor says so.
    if (! SampleRates::isSupported (sampleRate))
    {
        const juce::ScopedLock engine (engineLock);
        enginePrepared.store (false, std::memory_order_release);
        preparedBlockSize = 0;
        refusedSampleRate.store (sampleRate, std::memory_order_relaxed);
        sampleRateRefused.store (true, std::memory_order_release);
        raiseChangeMessage();
        return;
    }
    sampleRateRefused.store (false, std::memory_order_release);

    // User-IR loads finish first, so the engines are built with what they load.
    while (userCabLibraries->hasJobs())
        juce::Thread::sleep (1);
    // Loads that finished during the wait are installed now, so the engines built below include
    // them.
    userCabLibraries->applyFinishedLoads();

    // The engine lock is taken before the state lock; enginePrepared stays false until the very
    // end, so no call treats the engines as ready mid-build.
    const juce::ScopedLock engine (engineLock);
    enginePrepared.store (false, std::memory_order_release);
    const juce::ScopedLock state (stateSlots.getStateLock());
    stateSlots.seedInactiveSlot();

    path.currentSampleRate = sampleRate;
    // A block size of 0 or less becomes 1; every scratch buffer below is sized to this, and
    // processBlock slices larger host blocks to it.
    preparedBlockSize = juce::jmax (1, samplesPerBlock);
    path.dryBuffer.setSize (2, preparedBlockSize, false, false, true);
    path.dryBuffer.clear();
    path.sumToMonoGains.assign ((size_t) preparedBlockSize, 0.0f);
    path.unmudChannelBuffer.setSize (1, preparedBlockSize, false, false, true);
    path.unmudChannelBuffer.clear();
    path.unmudLinkedBuffer.setSize (2, preparedBlockSize, false, false, true);
    path.unmudLinkedBuffer.clear();
    path.cabEq.setMaximumBlockSize (preparedBlockSize);

    path.sumToMonoRamp.reset (sampleRate, 0.03);
    // Starts already summed when there are fewer than two inputs or mono mode is on, so the first
    // block does not fade into mono.
    path.sumToMonoRamp.setCurrentAndTargetValue (getTotalNumInputChannels() < 2 || raw<ParamIds::monoStereoMode>() > 0.5f ? 1.0f : 0.0f);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) preparedBlockSize, 1 };
    for (auto* e : { &path.leftEngine, &path.rightEngine })
    {
        // The banks are set before prepare, so each engine prepares against the current user-IR
        // records.
        e->setUserBanks (&userCabLibraries->bankRecord (1), &userCabLibraries->bankRecord (2));
        e->prepare (spec);
    }

    path.cabEq.prepare (sampleRate, readCabEqSettings());

    path.unmudLeft.prepare (sampleRate, 1);
    path.unmudRight.prepare (sampleRate, 1);
    path.unmudLinked.prepare (sampleRate, 2);
    // Settings are written first and the processors snapped to them, so UNMUD starts at its
    // targets instead of ramping from old values.
    writeUnmudSettings();
    for (auto* u : { &path.unmudLeft, &path.unmudRight, &path.unmudLinked })
        u->snapToTargets();

    const auto settings = readCabSettings();
    for (auto* e : { &path.leftEngine, &path.rightEngine })
    {
        // Both engines get the same settings and factory indices before rebuildNow builds them
        // here, on the calling thread.
        e->updateSettings (settings, sampleRate);
        e->selectFactoryIrs (settings.cab1Index, settings.cab2Index);
    }
    path.leftEngine.rebuildNow();
    path.rightEngine.rebuildNow();

    // Published only after everything is built; the wait generation follows, so
    // waitForUserIrLoadsOffline waits only for this prepare.
    enginePrepared.store (true, std::memory_order_release);
    preparedWaitGeneration.store (waitGeneration, std::memory_order_release);
    path.lastCabIndices = { settings.cab1Index, settings.cab2Index };
    // The engines already carry these cab settings, so that flag is cleared, while the EQ is
    // marked to recompute its coefficients.
    cabSettingsDirty.store (false);
    eqCoefficientsDirty.store (true);
    raisePoller();
    path.limiter.resetGains();

    path.pushAndSize.prepare (sampleRate, raw<ParamIds::push>(), raw<ParamIds::size>());
    path.outputGainRamp.reset (sampleRate, 0.02f);
    const float outputDb = raw<ParamIds::outputGain>();
    // dB to gain: -6 dB gives about 0.50, 0 dB gives 1, and -100 dB or below gives exact silence.
    path.outputGainRamp.setCurrentAndTargetValue (outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f);

    path.cabMakeupRamp.reset (sampleRate, 0.023);
    // Make-up starts at the full factor when either cab is on, and at unity otherwise.
    path.cabMakeupRamp.setCurrentAndTargetValue (settings.cab1On || settings.cab2On ? cabMakeupFactor() : 1.0f);
    path.bypassRamp.reset (sampleRate, 0.03);
    // A ramp value of 1 plays the processed signal and 0 plays the dry input; applyBypass reads it
    // that way.
    path.bypassRamp.setCurrentAndTargetValue (raw<ParamIds::bypassOn>() > 0.5f ? 0.0f : 1.0f);
    path.limiter.prepare (sampleRate, clipModeIndex());
}

int TramloAudioProcessor::clipModeIndex() const noexcept
{
    // The raw value is truncated toward zero, so 1.9 gives mode 1.
    return (int) raw<ParamIds::clipMode>();
}

void TramloAudioProcessor::writeUnmudSettings() noexcept
{
    auto& path = *signalPath;
    // The threshold is held to -48..0 dB; every UNMUD processor gets the same settings, and only
    // the linked one has link set.
    const float threshold = juce::jlimit (-48.0f, 0.0f, raw<ParamIds::unmudThresh>());
    const float on = raw<ParamIds::unmudOn>() > 0.5f ? 1.0f : 0.0f;
    for (auto* u : { &path.unmudLeft, &path.unmudRight, &path.unmudLinked })
    {
        u->settings.threshold = threshold;
        u->settings.range = UnmudProcessor::maximumReductionDb;
        u->settings.on = on;
        u->settings.link = u == &path.unmudLinked ? 1.0f : 0.0f;
    }
}

void TramloAudioProcessor::releaseResources()
{
    auto& path = *signalPath;
    // Waiting offline calls hold no lock, so they are released before the engine lock is taken;
    // then every filter, engine and UNMUD state is cleared.
    endOfflineWaits();
    const juce::ScopedLock engine (engineLock);
    enginePrepared.store (false, std::memory_order_release);
    path.cabEq.postCabFilters.reset();
    cancelPendingUpdate();
    changeMessagePending.store (false);
    path.leftEngine.reset();
    path.rightEngine.reset();
    path.cabEq.clearBandFilterStates();
    for (auto* u : { &path.unmudLeft, &path.unmudRight, &path.unmudLinked })
        u->reset();
}

void TramloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();

    // An empty buffer or a zero-channel buffer is left untouched.
    if (samples <= 0 || channels <= 0)
        return;

    // Unprepared (before the first prepare, or at a rate it does not run
    // at), the audio passes through, and every output channel still holds
    // what the layout puts there: a host's output buffer may be memory it
    // never wrote.
    if (preparedBlockSize <= 0)
    {
        placeInputChannels (buffer);
        return;
    }

    // Blocks larger than the prepared size are cut into slices: with 512 prepared and 1200
    // delivered, the slices are 512, 512 and 176.
    if (samples > preparedBlockSize)
    {
        for (int offset = 0; offset < samples; offset += preparedBlockSize)
        {
            juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), channels, offset,
                                            juce::jmin (preparedBlockSize, samples - offset));
            // Each slice goes through the whole call again, including the offline branch and its
            // locking.
            processBlock (slice, midi);
        }
        return;
    }

    // Rendering offline, the call builds the engines it asks for itself and
    // holds the engine lock throughout, so no engine is built or handed over
    // while it runs: what comes out depends on the input, the settings and
    // the calls, never on when the message thread ran.
    if (isNonRealtime())
    {
        // Counts this call as inside for its whole length; the destructor waits for the count to
        // reach zero.
        struct Inside
        {
            std::atomic<int>& count;
            explicit Inside (std::atomic<int>& c) : count (c) { count.fetch_add (1, std::memory_order_acq_rel); }
            ~Inside() { count.fetch_sub (1, std::memory_order_acq_rel); }
        } inside { offlineCallsInside };

        // User-IR loads under way (a state or preset just restored asked for
        // them) finish and are installed before the call plays, so a render
        // plays them from its first sample, whenever their jobs end. The
        // wait holds no lock; a release, a new prepare or destruction ends
        // it, and the call then plays with what is installed.
        waitForUserIrLoadsOffline();
        const juce::ScopedLock engine (engineLock);
        userCabLibraries->applyFinishedLoads();
        // A restore that lost a user IR puts its cab back on the factory
        // default before the call plays, so the render plays the fallback
        // from its first sample, whenever the message thread runs.
        applyPendingCabFallbacks();
        // The first offline call starts the engines over, whatever calls in
        // real time left under way at moments the message thread chose.
        if (enginePrepared.load (std::memory_order_acquire))
        {
            signalPath->leftEngine.setRenderingOffline (true, buffer.getNumSamples());
            signalPath->rightEngine.setRenderingOffline (true, buffer.getNumSamples());
        }
        processPreparedBlock (buffer, true);
        return;
    }
    // Real-time calls clear the offline mode, with the block length, before every prepared block.
    signalPath->leftEngine.setRenderingOffline (false, buffer.getNumSamples());
    signalPath->rightEngine.setRenderingOffline (false, buffer.getNumSamples());
    processPreparedBlock (buffer, false);
}

void TramloAudioProcessor::processPreparedBlock (juce::AudioBuffer<float>& buffer, bool offline)
{
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    // Only the first two channels are processed; placeInputChannels clears any further ones.
    const int processed = juce::jmin (channels, 2);
    const bool stereo = processed == 2;

    auto& path = *signalPath;
    // Input placement comes before the dry copy, so a mono input's duplicated right channel is
    // also what bypass fades back to.
    placeInputChannels (buffer);

    for (int ch = 0; ch < processed; ++ch)
        path.dryBuffer.copyFrom (ch, 0, buffer, ch, 0, samples);

    // This block's settings.
    const float outputDb = raw<ParamIds::outputGain>();
    path.outputGainRamp.setTargetValue (outputDb > -100.0f ? std::pow (10.0f, outputDb / 20.0f) : 0.0f);
    path.bypassRamp.setTargetValue (raw<ParamIds::bypassOn>() > 0.5f ? 0.0f : 1.0f);
    path.limiter.setTargets (clipModeIndex(), (float) path.currentSampleRate);

    const auto settings = readCabSettings();
    // The flag is consumed here, so a settings change reaches the engines once, in the next block
    // after the listener set it.
    if (cabSettingsDirty.exchange (false))
    {
        path.leftEngine.updateSettings (settings, path.currentSampleRate);
        path.rightEngine.updateSettings (settings, path.currentSampleRate);
        if (settings.cab1Index != path.lastCabIndices[0] || settings.cab2Index != path.lastCabIndices[1])
        {
            selectFactoryIrs (settings);
            path.lastCabIndices = { settings.cab1Index, settings.cab2Index };
            raisePoller();
        }
    }
    // Offline, convolver commands are run inside the call, under the engine lock processBlock
    // holds; in real time serviceEngine runs them on the message thread.
    if (offline && enginePrepared.load (std::memory_order_acquire))
        serviceConvolvers();

    writeUnmudSettings();
    path.cabEq.setSettings (readCabEqSettings());

    // Sums when mono mode is on or when a stereo output is fed by a single input.
    const bool summed = raw<ParamIds::monoStereoMode>() > 0.5f || (stereo && getTotalNumInputChannels() == 1);
    path.sumToMonoRamp.setTargetValue (summed ? 1.0f : 0.0f);
    // The ramp advances one step per sample, so a mode change fades over its 30 ms across blocks.
    for (int i = 0; i < samples; ++i)
        path.sumToMonoGains[(size_t) i] = path.sumToMonoRamp.getNextValue();

    // The stages.
    path.processCabStage (buffer, samples, stereo, settings);
    const float largestReduction = path.processUnmudStage (buffer, samples, stereo, raw<ParamIds::unmudOn>() > 0.5f);

    // Engines with work pending get the poller raised, so the message thread services them soon.
    if (path.leftEngine.hasPendingWork() || path.rightEngine.hasPendingWork())
        raisePoller();

    // The meter value is clamped to 0..24 dB, and the sequence is bumped on every block so readers
    // can tell a fresh value.
    unmudReductionDb.store (juce::jlimit (0.0f, 24.0f, largestReduction), std::memory_order_relaxed);
    unmudMeterSequence.fetch_add (1, std::memory_order_acq_rel);

    path.processOutputStages (buffer, processed, samples, raw<ParamIds::push>(), raw<ParamIds::size>());
    path.applyBypass (buffer, processed, samples);
}

void TramloAudioProcessor::placeInputChannels (juce::AudioBuffer<float>& buffer) const noexcept
{
    const int inputs = getTotalNumInputChannels();
    const int samples = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // Mono input into stereo output copies channel 0 to channel 1; any channel at or beyond
        // min(inputs, 2) is cleared, and with no inputs every channel is cleared.
        if (ch == 1 && inputs == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, samples);
        else if (ch >= juce::jmin (inputs, 2))
            buffer.clear (ch, 0, samples);
    }
}

void TramloAudioProcessor::SignalPath::processCabStage (juce::AudioBuffer<float>& buffer, int samples, bool stereo,
                                                        const CabSettings& settings) noexcept
{
    float* left = buffer.getWritePointer (0);
    if (stereo)
    {
        float* right = buffer.getWritePointer (1);
        // The left engine processes both channels, given the right engine and the per-sample
        // sum-to-mono gains.
        leftEngine.processStereo ({ &left, 1, (size_t) samples }, { &right, 1, (size_t) samples },
                                  settings, rightEngine, sumToMonoGains.data());
        float* channels[] = { left, right };
        cabEq.applyCabEq (channels, 2, samples, currentSampleRate);
    }
    else
    {
        // With one processed channel only the left engine runs.
        leftEngine.processMono ({ &left, 1, (size_t) samples }, settings);
        cabEq.applyCabEq (&left, 1, samples, currentSampleRate);
    }
}

float TramloAudioProcessor::SignalPath::processUnmudStage (juce::AudioBuffer<float>& buffer, int samples, bool stereo,
                                                           bool unmudWanted) noexcept
{
    float largestReduction = 0.0f;
    if (stereo)
    {
        // Runs while wanted or while any processor still reports active, so switching UNMUD off
        // still passes through it until it goes inactive.
        if (unmudWanted || unmudLeft.isActive() || unmudRight.isActive() || unmudLinked.isActive())
        {
            float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
            processUnmudStereo (unmudLeft, unmudRight, unmudLinked, channels, samples,
                                unmudLinkedBuffer, unmudChannelBuffer, sumToMonoGains.data(), largestReduction);
        }
    }
    else if (unmudWanted || unmudLeft.isActive())
    {
        // A mono block uses the left processor alone.
        processUnmudMono (unmudLeft, buffer.getWritePointer (0), samples, largestReduction);
    }
    return largestReduction;
}

void TramloAudioProcessor::SignalPath::processOutputStages (juce::AudioBuffer<float>& buffer, int processed, int samples,
                                                            float pushPercent, float sizePercent) noexcept
{
    // Cab make-up, following the cabs' power.
    const float power = juce::jlimit (0.0f, 1.0f, leftEngine.currentPower (1) + leftEngine.currentPower (2));
    cabMakeupRamp.setTargetValue (1.0f + power * (cabMakeupFactor() - 1.0f));
    // Reads the ramp's start, skips it over the block and applies a straight gain line; this
    // matches per-sample values because Ramp is linear.
    auto applyRamp = [&] (Ramp& ramp)
    {
        const float start = ramp.getCurrentValue();
        ramp.skip (samples);
        const float end = ramp.getCurrentValue();
        for (int ch = 0; ch < processed; ++ch)
            buffer.applyGainRamp (ch, 0, samples, start, end);
    };
    applyRamp (cabMakeupRamp);

    // Order matters: PUSH and SIZE see the made-up signal, the output gain comes before the clip,
    // and the limiter is last.
    pushAndSize.applyPushAndSize (buffer, processed, samples, pushPercent, sizePercent);
    applyRamp (outputGainRamp);
    sanitiseOutput (buffer, processed, samples);
    pushAndSize.applySizeMakeup (buffer, processed, samples);
    limiter.process (buffer, processed, samples);
}

void TramloAudioProcessor::SignalPath::applyBypass (juce::AudioBuffer<float>& buffer, int processed, int samples) noexcept
{
    // The crossfade against the untouched input.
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
    // At a rate it does not run at, the audio passes through: nothing rings on.
    if (sampleRateRefused.load (std::memory_order_acquire))
        return 0.0;
    // The longer user-cab tail, plus one second whenever the room mix is above 0.
    double tail = juce::jmax (userCabLibraries->getTailSeconds (1), userCabLibraries->getTailSeconds (2));
    constexpr auto room = (size_t) ParamIds::indexOf (ParamIds::shortRoomMix);
    if (rawParameterValues[room] != nullptr && rawParameterValues[room]->load() > 0.0f)
        tail += 1.0;

    double rate = getSampleRate();
    // At least 768000 Hz is assumed, and a non-finite host rate also becomes 768000.
    rate = std::isfinite (rate) ? juce::jmax (rate, 768000.0) : 768000.0;

    // The tail is kept only while it stays under about 2796.2 s (2147483646 / 768000); a longer or
    // non-finite tail is reported as infinite.
    if (std::isfinite (tail) && tail < 2147483646.0 / rate)
        return tail;
    return std::numeric_limits<double>::infinity();
}

bool TramloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const int outChannels = out.size();
    // Only one or two output channels are accepted.
    if (outChannels != 1 && outChannels != 2)
        return false;
    if (in == out)
        return true;
    // Apart from matching sets, only mono in with stereo out is accepted; stereo in with mono out
    // is refused.
    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

// ALIGN.

void TramloAudioProcessor::setParameterWithGesture (const juce::String& id, float plainValue)
{
    // Each value is set inside a gesture so the host records it as one user change; an unknown id
    // is ignored.
    if (auto* parameter = apvts.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

AlignResult TramloAudioProcessor::alignCabs (int cab1FactoryIndex, int cab2FactoryIndex)
{
    auto& path = *signalPath;
    // Nothing while a user-IR load is requested or running on either cab.
    if (userCabLibraries->getProgress (1) >= 0.0f || userCabLibraries->getProgress (2) >= 0.0f)
        return {};

    // Falls back to 48 kHz before any prepare has set a rate.
    const double rate = path.currentSampleRate > 0.0 ? path.currentSampleRate : 48000.0;
    align::CabSource first, second;
    // Two positive factory indices align those factory cabs; otherwise the current cab settings
    // and user-IR selections are used.
    if (cab1FactoryIndex > 0 && cab2FactoryIndex > 0)
    {
        first.factoryIndex = cab1FactoryIndex;
        second.factoryIndex = cab2FactoryIndex;
    }
    else
    {
        const auto settings = readCabSettings();
        // The user-IR selection is read from the left engine; both engines receive the same
        // selections.
        first = { settings.cab1Index, path.leftEngine.selectedUserIr (1), &userCabLibraries->bankRecord (1) };
        second = { settings.cab2Index, path.leftEngine.selectedUserIr (2), &userCabLibraries->bankRecord (2) };
    }

    AlignResult result;
    // When alignment fails, no parameter is touched and the result is returned unapplied.
    if (! align::alignSources (first, second, rate, result))
        return result;

    const bool cab1Flipped = raw<ParamIds::cab1PhaseFlip>() > 0.5f;
    setParameterWithGesture (ParamIds::cab1Delay, result.cab1DelayMs);
    setParameterWithGesture (ParamIds::cab2Delay, result.cab2DelayMs);
    // Cab 2's flip is the relative inversion combined with cab 1's flip: an inverted result with
    // cab 1 flipped leaves cab 2 unflipped.
    setParameterWithGesture (ParamIds::cab2PhaseFlip, result.polarityInverted != cab1Flipped ? 1.0f : 0.0f);

    // Reads back what the parameters now hold, so the result reports the values that were actually
    // set rather than the requested ones.
    result.cab1DelayMs = raw<ParamIds::cab1Delay>();
    result.cab2DelayMs = raw<ParamIds::cab2Delay>();
    result.applied = true;
    return result;
}

// Host state and the A/B slots.

void TramloAudioProcessor::getStateInformation (juce::MemoryBlock& destData) { stateSlots.writeHostState (destData); }
void TramloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Every state this plug-in saves begins with the framework's "VC2!" mark.
    // Anything else a host hands over is taken for the bytes of a preset
    // file and loaded as the preset browser loads a preset (the same reading,
    // checks and user cabs; bypass kept; the slot keeps its preset id and
    // baseline). A host tool reaches the plug-in's preset loading this way.
    if (HostStateReading::isPresetFileData (data, sizeInBytes))
    {
        const juce::ScopedLock state (stateSlots.getStateLock());
        // The preset is loaded under the state lock, as slot operations are.
        presetManager->loadPresetData (data, (std::size_t) sizeInBytes);
        return;
    }
    stateSlots.readHostState (data, sizeInBytes);
}

juce::String TramloAudioProcessor::getSlotPresetId (int slot) const { return stateSlots.getSlotPresetId (slot); }
void TramloAudioProcessor::setSlotPresetId (int slot, const juce::String& id) { stateSlots.setSlotPresetId (slot, id); }
void TramloAudioProcessor::captureSlotBaseline (int slot) { stateSlots.captureSlotBaseline (slot); }
void TramloAudioProcessor::captureSlotBaselineIfMissing (int slot) { stateSlots.captureSlotBaselineIfMissing (slot); }
void TramloAudioProcessor::refreshSlotDirtyState (int slot) { stateSlots.refreshSlotDirtyState (slot); }
void TramloAudioProcessor::switchToSlotA() { stateSlots.switchToSlot (0); }
void TramloAudioProcessor::switchToSlotB() { stateSlots.switchToSlot (1); }
bool TramloAudioProcessor::copySlot (int from, int to) { return stateSlots.copySlot (from, to); }
bool TramloAudioProcessor::resetSlotToDefault (int slot) { return stateSlots.resetSlotToDefault (slot); }
bool TramloAudioProcessor::getSlotSnapshot (int slot, juce::MemoryBlock& destination) { return stateSlots.getSlotSnapshot (slot, destination); }
bool TramloAudioProcessor::setSlotSnapshot (int slot, const juce::MemoryBlock& snapshot) { return stateSlots.setSlotSnapshot (slot, snapshot); }
bool TramloAudioProcessor::isValidSlotSnapshot (const juce::MemoryBlock& snapshot) const { return stateSlots.isValidSlotSnapshot (snapshot); }
void TramloAudioProcessor::getSlotBaseline (int slot, std::vector<float>& values) const { stateSlots.getSlotBaseline (slot, values); }
void TramloAudioProcessor::setSlotInfo (int slot, const juce::String& presetId, bool dirty, bool hasBaseline, const std::vector<float>& values)
{
    stateSlots.setSlotInfo (slot, presetId, dirty, hasBaseline, values);
}
void TramloAudioProcessor::captureLiveSnapshot (juce::MemoryBlock& destination) { stateSlots.captureLiveSnapshot (destination); }
bool TramloAudioProcessor::restoreSlotFromHostState (const juce::MemoryBlock& snapshot) { return stateSlots.restoreSlotFromHostState (snapshot); }

void TramloAudioProcessor::serviceEngine()
{
    // While the host renders offline its calls build the engines and hold the
    // engine lock: the message thread then only installs finished user-IR
    // loads, when the lock is free, and never waits for a call. The cab
    // fallbacks those loads ask for go in under the same lock, between two
    // calls, as the calls themselves apply them.
    if (isNonRealtime())
    {
        // Only tries the lock, since an offline call may hold it for a whole block.
        const juce::ScopedTryLock engine (engineLock);
        if (engine.isLocked())
        {
            userCabLibraries->applyFinishedLoads();
            applyPendingCabFallbacks();
        }
        return;
    }

    {
        // In real time the lock is taken and held while loads are installed and convolver commands
        // run.
        const juce::ScopedLock engine (engineLock);
        userCabLibraries->applyFinishedLoads();
        // An offline render may have begun while this waited for the lock.
        if (enginePrepared.load (std::memory_order_acquire) && ! isNonRealtime())
            serviceConvolvers();
    }
    // Real-time fallbacks are applied after the engine lock is released.
    applyPendingCabFallbacks();
}

std::uint64_t TramloAudioProcessor::endOfflineWaits()
{
    // Returns the generation after the increment; the signal wakes any offline call sleeping in
    // waitForUserIrLoadsOffline.
    const auto generation = offlineWaitGeneration.fetch_add (1, std::memory_order_acq_rel) + 1;
    offlineWaitWake.signal();
    return generation;
}

void TramloAudioProcessor::waitForUserIrLoadsOffline()
{
    // Only the generation of the last finished prepare waits: after a
    // release (or while a prepare runs) nothing does.
    const auto prepared = preparedWaitGeneration.load (std::memory_order_acquire);
    // Sleeps in steps of at most 1 ms, and stops when the jobs are done or when any release,
    // prepare or destruction has moved the generation.
    while (userCabLibraries->hasJobs() && offlineWaitGeneration.load (std::memory_order_acquire) == prepared)
        offlineWaitWake.wait (1);
}

void TramloAudioProcessor::serviceConvolvers()
{
    signalPath->leftEngine.serviceCommands();
    signalPath->rightEngine.serviceCommands();
}

void TramloAudioProcessor::handleAsyncUpdate()
{
    // Host notification, dirty recheck and change message each run once per raised flag, because
    // every flag is consumed with exchange.
    if (hostNotifyPending.exchange (false))
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    if (dirtyRecheckRequested.exchange (false))
    {
        const juce::ScopedLock state (stateSlots.getStateLock());
        stateSlots.refreshSlotDirtyState (stateSlots.activeSlot());
    }
    if (changeMessagePending.exchange (false))
        sendChangeMessage();
    serviceEngine();
}

void TramloAudioProcessor::timerCallback()
{
    serviceEngine();
}

void TramloAudioProcessor::applyPendingCabFallbacks()
{
    // Takes and clears the requests at once, so each one is applied once; bit 1 is cab 1 and bit 2
    // is cab 2, so 3 resets both.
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

    // The same bits are kept for the editor to flash, and a change message is raised for it.
    noIrFlashFlags.fetch_or (bits);
    raiseChangeMessage();
}

void TramloAudioProcessor::handleUserIrSelectionChanged (int cab, int selected)
{
    auto& path = *signalPath;
    // Any cab number other than 2 is treated as cab 1.
    const int slot = cab == 2 ? 2 : 1;
    // A positive selection goes to both engines; otherwise the engines revert to factory only if
    // either one still plays a user IR.
    if (selected > 0)
    {
        path.leftEngine.selectUserIr (slot, selected);
        path.rightEngine.selectUserIr (slot, selected);
    }
    else if (path.leftEngine.selectedUserIr (slot) > 0 || path.rightEngine.selectedUserIr (slot) > 0)
    {
        path.leftEngine.revertToFactory (slot);
        path.rightEngine.revertToFactory (slot);
    }
    // A selection change can change the active slot's dirty state, so a recheck is queued.
    dirtyRecheckRequested.store (true);
    raiseChangeMessage();
}

bool TramloAudioProcessor::applyPresetUserCabs (const juce::ValueTree& preset)
{
    UserCabLibraries::SlotSelections selections;
    // A tree that fails to parse refuses the preset's user cabs.
    if (! parseUserCabsTree (preset, selections))
        return false;

    // If any slot names files, the whole preset is handed to the libraries to restore; if none
    // does, both slots are emptied.
    for (const auto& selection : selections)
        if (! selection.paths.isEmpty())
            return userCabLibraries->restoreFromState (preset);

    userCabLibraries->emptyBothSlots();
    return true;
}

void TramloAudioProcessor::writeUserCabsForSave (juce::ValueTree& preset)
{
    userCabLibraries->writeStateTo (preset);
}

void TramloAudioProcessor::handleUserIrResultsReady()
{
    raiseChangeMessage();
}

void TramloAudioProcessor::handleFactoryFallback (int cab)
{
    // Only records the request; applyPendingCabFallbacks resets the cab index parameter later, on
    // the message thread.
    pendingCabFallbacks.fetch_or (cab == 2 ? 2 : 1);
    raiseChangeMessage();
}

void TramloAudioProcessor::handleUserIrStateChanged()
{
    // The host is told of the non-parameter change on the next handleAsyncUpdate.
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
        // Runs on every return, including the early one for untracked ids, so each change queues a
        // dirty recheck.
        ~RecheckOnExit()
        {
            owner.dirtyRecheckRequested.store (true);
            owner.raisePoller();
        }
    } recheckOnExit { *this };

    size_t tracked = 0;
    // Linear search; an id that is not tracked leaves the loop at trackedIds.size().
    while (tracked < trackedIds.size() && trackedIds[tracked] != id)
        ++tracked;
    if (tracked == trackedIds.size())
        return;

    // Maps the tracked position to the parameter's index in ParamIds, which the category checks
    // use.
    const int index = ParamIds::trackedParameterIndices[tracked];
    if (ParamIds::isEqSetting (index))
        eqCoefficientsDirty.store (true);
    else if (ParamIds::isCabSetting (index))
        cabSettingsDirty.store (true);

    // A cab index change reselects factory IRs right away, from whatever thread delivered it,
    // instead of waiting for the next block.
    if (index == ParamIds::indexOf (ParamIds::cab1Index) || index == ParamIds::indexOf (ParamIds::cab2Index))
    {
        const auto settings = readCabSettings();
        selectFactoryIrs (settings);
        raisePoller();
    }

    // Slot bookkeeping is given the tracked position, not the ParamIds index.
    stateSlots.trackParameterChange ((int) tracked);
}

void TramloAudioProcessor::raiseChangeMessage() noexcept
{
    // The flag is set before the poller is raised, so the poller's next run sends the message.
    changeMessagePending.store (true);
    raisePoller();
}
