// The plug-in's audio processor: owner of the parameter store, the state slots,
// the user-IR libraries, the preset manager and the signal path.
#pragma once

#include "Align.h"
#include "CabChannelEngine.h"
#include "CabEq.h"
#include "CabSettings.h"
#include "MessageThreadPoller.h"
#include "OutputStages.h"
#include "ParameterLayout.h"
#include "UnmudProcessor.h"
#include "content/PresetManager.h"
#include "content/StateXml.h"
#include "content/UserCabLibraries.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>


class TramloAudioProcessor : public juce::AudioProcessor,
                             public juce::ChangeBroadcaster,
                             public juce::AsyncUpdater,
                             public juce::Timer,
                             public juce::AudioProcessorValueTreeState::Listener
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
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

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
    bool valuesMatchBaseline (const juce::String& id, float a, float b) const noexcept;

    // Holds the parameter listener's dirty tracking off for ms milliseconds
    // (the deadline only ever moves later).
    void suppressDirtyChecks (int ms) noexcept;
    bool isDirtyCheckSuppressed() const noexcept;

    bool isStateAActive() const noexcept { return isStateA.load(); }
    bool isSlotDirty (int slot) const noexcept { return slotDirty[clampSlot (slot)].load(); }
    bool slotHasBaselineSet (int slot) const noexcept { return slotHasBaseline[clampSlot (slot)].load(); }
    std::uint64_t getSlotDiffersMask (int slot) const noexcept { return slotDiffersMask[clampSlot (slot)].load(); }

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

    // Lines cab 2 up with cab 1: the delays and cab 2's polarity for the
    // fullest sum. With both indices above 0 those factory cabs are aligned;
    // otherwise what each slot plays now. Message thread.
    AlignResult alignCabs (int cab1FactoryIndex, int cab2FactoryIndex);
    // Sets a parameter's plain value inside a change gesture, as a user would.
    void setParameterWithGesture (const juce::String& id, float plainValue);

    // Bit 0: keyboard shortcuts enabled; bit 1: the preference is known for
    // this instance (a restored state then leaves it alone).
    std::uint8_t getUiShortcutState() const noexcept { return uiShortcutState.load(); }
    void setUiShortcutState (std::uint8_t value) noexcept { uiShortcutState.store (value); }
    std::atomic<std::uint8_t>& uiShortcutStateCell() noexcept { return uiShortcutState; }

    bool isPrepared() const noexcept { return enginePrepared.load (std::memory_order_acquire); }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    bool isPollerRunning() const noexcept { return poller.isTimerRunning(); }
    UserCabLibraries& getUserCabLibraries() noexcept { return userCabLibraries; }
    PresetManager* getPresetManager() noexcept { return presetManager.get(); }
    // The lock that a preset load holds from reading the file to recording the
    // slot's new preset and baseline.
    const juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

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

    CabChannelEngine& getChannelEngine (int channel) noexcept { return channel == 1 ? rightEngine : leftEngine; }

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
    void serviceEngine();
    int clipModeIndex() const noexcept;
    void writeUnmudSettings() noexcept;
    void raisePoller() noexcept { poller.raise(); }
    void raiseChangeMessage() noexcept;
    static size_t clampSlot (int slot) noexcept { return slot <= 0 ? 0u : 1u; }
    size_t activeSlot() const noexcept { return isStateA.load() ? 0u : 1u; }
    void switchToSlot (size_t target);
    void captureLiveSnapshotWithBaseline (juce::MemoryBlock& destination, const juce::String& userCabBaseline);
    bool prepareSnapshotForLive (const juce::MemoryBlock& snapshot, juce::ValueTree& tree);
    static juce::String userCabBaselineOf (const juce::ValueTree& tree);
    static const juce::StringArray& legacyParameterIds();
    static UserCabsXmlCheck userCabsCheck();

    // One slot of a host state being restored.
    struct SlotRestore
    {
        juce::MemoryBlock block;
        juce::ValueTree tree;
        juce::String presetId { "Factory/Default" };
        std::array<float, ParamIds::numTracked> baseline {};
        bool valid = false;
        bool dirty = false;
    };
    bool fillSlotRestore (const juce::XmlElement& root, const juce::XmlElement* ui, const juce::String& letter,
                          SlotRestore& record);
    bool applyPreparedSnapshot (juce::ValueTree tree);

    Kestrix::rt::MessageThreadPoller poller;
    std::atomic<bool> dirtyRecheckRequested { false };
    std::array<std::atomic<std::uint64_t>, 2> slotDiffersMask {};
    std::array<std::atomic<float>*, ParamIds::numParameters> rawParameterValues {};
    std::array<juce::MemoryBlock, 2> slotSnapshots;
    std::atomic<int> snapshotSpinLock { 0 };
    std::atomic<bool> isStateA { true };
    juce::CriticalSection stateLock;
    std::atomic<std::uint8_t> uiShortcutState { 1 };
    bool inactiveSlotSeeded = false;
    std::unique_ptr<PresetManager> presetManager;
    std::array<juce::String, 2> slotPresetIds { juce::String ("Factory/Default"), juce::String ("Factory/Default") };
    std::array<std::atomic<bool>, 2> slotDirty {};
    std::array<std::atomic<bool>, 2> slotHasBaseline {};
    std::array<std::array<std::atomic<float>, ParamIds::numTracked>, 2> slotBaselines {};
    std::array<juce::String, ParamIds::numTracked> trackedIds;
    std::array<juce::RangedAudioParameter*, ParamIds::numTracked> trackedParameters {};
    std::atomic<std::uint32_t> dirtyCheckHoldOffUntil { 0 };
    std::atomic<bool> changeMessagePending { false };
    juce::CriticalSection slotNameLock;
    int preparedBlockSize = 0;
    UserCabLibraries userCabLibraries;
    std::array<juce::String, 2> userCabBaselines;
    std::array<int, ParamIds::numTracked> trackedDecimals {};
    std::atomic<bool> hostNotifyPending { false };
    std::atomic<int> pendingCabFallbacks { 0 };
    std::atomic<int> noIrFlashFlags { 0 };

    // Signal path, first part. The convolution engines share one message
    // queue (one loader thread per instance, none per engine).
    juce::dsp::ConvolutionMessageQueue convolutionQueue;
    CabChannelEngine leftEngine { convolutionQueue }, rightEngine { convolutionQueue };
    std::array<int, 2> lastCabIndices { 0, 0 };
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> sumToMonoGains;

    juce::CriticalSection engineLock;
    std::atomic<bool> enginePrepared { false };
    std::atomic<bool> cabSettingsDirty { true };
    std::atomic<bool> eqCoefficientsDirty { true };
    double currentSampleRate = 48000.0;

    // Signal path, second part.
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Ramp sumToMonoRamp, outputGainRamp, cabMakeupRamp, bypassRamp;
    std::atomic<float> unmudReductionDb { 0.0f };
    std::atomic<int> unmudMeterSequence { 0 };

    // Tone stages: the cab EQ, UNMUD (per channel and linked), PUSH and SIZE,
    // and the limiter.
    CabEq cabEq { apvts, eqCoefficientsDirty };
    UnmudProcessor unmudLeft, unmudRight, unmudLinked;
    juce::AudioBuffer<float> unmudLinkedBuffer, unmudChannelBuffer;
    PushAndSize pushAndSize;
    OutputLimiter limiter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TramloAudioProcessor)
};
