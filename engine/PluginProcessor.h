// The plug-in's audio processor: owner of the parameter store, the state slots,
// the user-IR libraries, the preset manager and the signal path.
#pragma once

#include "MessageThreadPoller.h"
#include "ParameterLayout.h"
#include "content/UserCabLibraries.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>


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

    juce::String getSlotPresetId (int slot) const;
    void setSlotPresetId (int slot, const juce::String& id);

    bool isPrepared() const noexcept { return enginePrepared.load (std::memory_order_acquire); }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    bool isPollerRunning() const noexcept { return poller.isTimerRunning(); }
    UserCabLibraries& getUserCabLibraries() noexcept { return userCabLibraries; }

    juce::AudioProcessorValueTreeState apvts;
    juce::AudioProcessorValueTreeState* apvtsPtr = &apvts;

private:
    static BusesProperties makeBuses();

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
    std::array<juce::String, 2> slotPresetIds { juce::String ("Factory/Default"), juce::String ("Factory/Default") };
    std::array<std::atomic<bool>, 2> slotDirty {};
    std::array<std::atomic<bool>, 2> slotHasBaseline {};
    std::array<std::array<float, ParamIds::numTracked>, 2> slotBaselines {};
    std::array<juce::String, ParamIds::numTracked> trackedIds;
    std::array<juce::RangedAudioParameter*, ParamIds::numTracked> trackedParameters {};
    std::atomic<std::int32_t> dirtyCheckHoldOffUntil { 0 };
    std::atomic<bool> changeMessagePending { false };
    juce::CriticalSection slotNameLock;
    int preparedBlockSize = 0;
    UserCabLibraries userCabLibraries;
    std::array<juce::String, 2> userCabBaselines;
    std::atomic<bool> hostNotifyPending { false };
    std::atomic<int> pendingCabFallbacks { 0 };
    std::atomic<int> noIrFlashFlags { 0 };

    juce::CriticalSection engineLock;
    std::atomic<bool> enginePrepared { false };
    std::atomic<bool> cabSettingsDirty { true };
    std::atomic<bool> eqCoefficientsDirty { true };
    double currentSampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TramloAudioProcessor)
};
