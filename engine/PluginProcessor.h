// The plug-in's audio processor: owner of the parameter store, the state slots,
// the user-IR libraries, the preset manager and the signal path. This header
// is what the editor sees: the parameters, the slots and their dirty state,
// presets, user-cab requests and progress, the meter and flag words, ALIGN and
// RANDO. The signal path stays inside the processor's source.
#pragma once

#include "MessageThreadPoller.h"
#include "ParameterLayout.h"
#include "SampleRates.h"
#include "StateSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CabChannelEngine;
class PresetManager;
class UserCabLibraries;
struct AlignResult;
struct CabEqSettings;
struct CabSettings;

class TramloAudioProcessor : public juce::AudioProcessor,
                             public juce::ChangeBroadcaster,
                             public juce::AsyncUpdater,
                             public juce::Timer,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::VST3ClientExtensions
{
public:
    TramloAudioProcessor();
    ~TramloAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program: hosts list it by this name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    // The VST3 component also answers for the user-IR message interface
    // (engine/UserIrMessageChannel.h), through which a host program takes the
    // messages the editor would show.
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The store's atomic value of a parameter, by its index in creation order.
    const std::atomic<float>* rawValue (int parameterIndex) const noexcept { return rawParameterValues[(size_t) parameterIndex]; }

    // State slots A (0) and B (1). Every slot argument is clamped to 0..1.
    juce::String getSlotPresetId (int slot) const;
    void setSlotPresetId (int slot, const juce::String& id);
    void captureSlotBaseline (int slot);
    void captureSlotBaselineIfMissing (int slot);
    // Recomputes the slot's differs mask and dirty flag; the caller holds the
    // state lock.
    void refreshSlotDirtyState (int slot);
    void switchToSlotA();
    void switchToSlotB();
    bool copySlot (int from, int to);
    bool resetSlotToDefault (int slot);
    bool getSlotSnapshot (int slot, juce::MemoryBlock& destination);
    bool setSlotSnapshot (int slot, const juce::MemoryBlock& snapshot);
    bool isValidSlotSnapshot (const juce::MemoryBlock& snapshot) const;
    void getSlotBaseline (int slot, std::vector<float>& values) const;
    void setSlotInfo (int slot, const juce::String& presetId, bool dirty, bool hasBaseline, const std::vector<float>& values);

    // The live state as a slot snapshot (with the active slot's user-cab baseline).
    void captureLiveSnapshot (juce::MemoryBlock& destination);
    // Applies a snapshot to the live state, bypassOn excepted; false, with the
    // parameters untouched, when it cannot be applied.
    bool restoreSlotFromHostState (const juce::MemoryBlock& snapshot);

    // Whether two normalised values of a parameter count as the same setting
    // for the A/B comparison.
    bool valuesMatchBaseline (const juce::String& id, float a, float b) const noexcept { return stateSlots.valuesMatchBaseline (id, a, b); }

    // Holds the parameter listener's dirty tracking off for ms milliseconds
    // (the deadline only ever moves later).
    void suppressDirtyChecks (int ms) noexcept { stateSlots.suppressDirtyChecks (ms); }
    bool isDirtyCheckSuppressed() const noexcept { return stateSlots.isDirtyCheckSuppressed(); }

    bool isStateAActive() const noexcept { return stateSlots.isStateAActive(); }
    bool isSlotDirty (int slot) const noexcept { return stateSlots.isSlotDirty (slot); }
    bool slotHasBaselineSet (int slot) const noexcept { return stateSlots.slotHasBaselineSet (slot); }
    std::uint64_t getSlotDiffersMask (int slot) const noexcept { return stateSlots.getSlotDiffersMask (slot); }

    // Message-thread services: the cab fallbacks that the user-IR side asked
    // for, and the callbacks it makes (any thread).
    void applyPendingCabFallbacks();
    void handleUserIrSelectionChanged (int cab, int selected);
    void handleUserIrResultsReady();
    void handleFactoryFallback (int cab);
    void handleUserIrStateChanged();
    // The cab selectors that showed the no-IR flash; the editor takes the bits.
    int takeNoIrFlashFlags() noexcept { return noIrFlashFlags.exchange (0); }

    // The EQ card's faders ask for new EQ coefficients with every change; the
    // audio thread takes the flag when it next designs them.
    void markEqCoefficientsDirty() noexcept { eqCoefficientsDirty.store (true); }
    bool areEqCoefficientsDirty() const noexcept { return eqCoefficientsDirty.load(); }

    // ALIGN and RANDO. alignCabs lines cab 2 up with cab 1: the delays and
    // cab 2's polarity for the fullest sum. With both indices above 0 those
    // factory cabs are aligned; otherwise what each slot plays now. Message
    // thread.
    AlignResult alignCabs (int cab1FactoryIndex, int cab2FactoryIndex);
    // Sets a parameter's plain value inside a change gesture, as a user would.
    void setParameterWithGesture (const juce::String& id, float plainValue);

    // Bit 0: keyboard shortcuts enabled; bit 1: the preference is known for
    // this instance (a restored state then leaves it alone).
    std::uint8_t getUiShortcutState() const noexcept { return stateSlots.getUiShortcutState(); }
    void setUiShortcutState (std::uint8_t value) noexcept { stateSlots.setUiShortcutState (value); }
    std::atomic<std::uint8_t>& uiShortcutStateCell() noexcept { return stateSlots.uiShortcutStateCell(); }

    bool isPrepared() const noexcept { return enginePrepared.load (std::memory_order_acquire); }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    // The rate of the last prepare when it was outside SampleRates' range: the
    // processor then stays unprepared and passes the audio through.
    std::optional<double> getRefusedSampleRate() const noexcept
    {
        if (! sampleRateRefused.load (std::memory_order_acquire))
            return std::nullopt;
        return refusedSampleRate.load (std::memory_order_relaxed);
    }
    bool isPollerRunning() const noexcept { return poller.isTimerRunning(); }
    // How many offline calls are inside processBlock now (a test sees that a
    // render call is under way before it releases or destroys the instance).
    int getOfflineCallsInside() const noexcept { return offlineCallsInside.load (std::memory_order_acquire); }
    // The user-IR libraries: requests, progress and selections.
    UserCabLibraries& getUserCabLibraries() noexcept { return *userCabLibraries; }
    PresetManager* getPresetManager() noexcept { return presetManager.get(); }
    // The lock that a preset load holds from reading the file to recording the
    // slot's new preset and baseline.
    const juce::CriticalSection& getStateLock() const noexcept { return stateSlots.getStateLock(); }

    // The preset manager's callbacks: a loaded preset's user-cab state is
    // taken before any of its values is applied (false refuses the preset),
    // and a preset about to be saved gets the current user-cab state.
    bool applyPresetUserCabs (const juce::ValueTree& preset);
    void writeUserCabsForSave (juce::ValueTree& preset);

    // The cab parameters as one record, indices clamped to the factory table.
    CabSettings readCabSettings() const noexcept;

    // The largest UNMUD gain reduction of the last processed block (dB, 0..24)
    // and a sequence number that advances with every processed block.
    float getUnmudReductionDb() const noexcept { return unmudReductionDb.load (std::memory_order_relaxed); }
    int getUnmudMeterSequence() const noexcept { return unmudMeterSequence.load (std::memory_order_acquire); }

    // The cab engine of the left (0) or right (1) channel.
    CabChannelEngine& getChannelEngine (int channel) noexcept;

    // The make-up gain of the cab stage: +8.1 dB.
    static float cabMakeupFactor();

    juce::AudioProcessorValueTreeState apvts;
    juce::AudioProcessorValueTreeState* apvtsPtr = &apvts;

private:
    static BusesProperties makeBuses();
    // A parameter's current value; the id's index is found when compiling,
    // so the audio thread never searches for it.
    template <const char* const& id>
    float raw() const noexcept
    {
        constexpr int index = ParamIds::indexOf (id);
        static_assert (index >= 0, "not a parameter id");
        return rawParameterValues[(size_t) index]->load (std::memory_order_relaxed);
    }
    CabEqSettings readCabEqSettings() const noexcept;
    void serviceEngine();
    // Ends the wait of any offline call for user-IR loads (a release, a new
    // prepare, destruction) and returns the new generation.
    std::uint64_t endOfflineWaits();
    // An offline call waits here, holding no lock, until the user-IR loads
    // under way have finished, or until endOfflineWaits().
    void waitForUserIrLoadsOffline();
    // Builds and retires the convolvers' engines; the caller holds the engine lock.
    void serviceConvolvers();
    // One call of at most the prepared size; offline, the call also builds
    // the engines it asks for.
    void processPreparedBlock (juce::AudioBuffer<float>& buffer, bool offline);
    // Puts the input where the signal path takes it: a mono input on both
    // channels of a stereo output, every other channel without input silent.
    void placeInputChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    int clipModeIndex() const noexcept;
    void writeUnmudSettings() noexcept;
    void raisePoller() noexcept { poller.raise(); }
    void raiseChangeMessage() noexcept;
    void selectFactoryIrs (const CabSettings& settings) noexcept;

    Kestrix::rt::MessageThreadPoller poller;
    std::atomic<bool> dirtyRecheckRequested { false };
    std::array<std::atomic<float>*, ParamIds::numParameters> rawParameterValues {};
    std::unique_ptr<PresetManager> presetManager;
    std::array<juce::String, ParamIds::numTracked> trackedIds;
    std::atomic<bool> changeMessagePending { false };
    int preparedBlockSize = 0;
    std::atomic<double> refusedSampleRate { 0.0 };
    std::atomic<bool> sampleRateRefused { false };
    std::unique_ptr<UserCabLibraries> userCabLibraries;
    // The A/B slots and the host state; they raise changeMessagePending.
    StateSlots stateSlots;
    std::atomic<bool> hostNotifyPending { false };
    std::atomic<int> pendingCabFallbacks { 0 };
    std::atomic<int> noIrFlashFlags { 0 };

    // The offline calls' wait for user-IR loads: it goes on while the
    // generation is the one the last finished prepare saw; a release, a new
    // prepare and destruction advance it and wake the wait. The destructor
    // lets the offline calls inside leave before it takes anything down.
    std::atomic<std::uint64_t> offlineWaitGeneration { 0 };
    std::atomic<std::uint64_t> preparedWaitGeneration { 0 };
    juce::WaitableEvent offlineWaitWake;
    std::atomic<int> offlineCallsInside { 0 };

    juce::CriticalSection engineLock;
    std::atomic<bool> enginePrepared { false };
    std::atomic<bool> cabSettingsDirty { true };
    std::atomic<bool> eqCoefficientsDirty { true };
    std::atomic<float> unmudReductionDb { 0.0f };
    std::atomic<int> unmudMeterSequence { 0 };

    // The signal path: the cab engines, the EQ, UNMUD, PUSH and SIZE, the
    // limiter, their buffers and ramps. Declared after the user-IR libraries,
    // whose banks the convolvers read, so it is destroyed before them.
    struct SignalPath;
    std::unique_ptr<SignalPath> signalPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TramloAudioProcessor)
};
