// The two state slots A and B of an instance: which one is active, each
// slot's stored snapshot, preset id, baseline, differs mask and dirty flag,
// and the host state that carries them. The slots work on the parameter
// store and the user-IR libraries they are given; they report a change by a
// flag and the owner's poller, never by calling their owner.
#pragma once

#include "MessageThreadPoller.h"
#include "MillisecondCounter.h"
#include "ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class UserCabLibraries;

class StateSlots
{
public:
    // How the slots report a change the editor should show: the owner's
    // request flag, then its poller (any thread, wait-free).
    struct ChangeSignal
    {
        std::atomic<bool>& pending;
        Kestrix::rt::MessageThreadPoller& poller;
        void raise() const noexcept
        {
            pending.store (true);
            poller.raise();
        }
    };

    StateSlots (juce::AudioProcessorValueTreeState& store, UserCabLibraries& userCabs, ChangeSignal changes);

    // Both slots back to their start: "Factory/Default", clean, no baseline,
    // zero baselines and the current user-cab state as their user-cab baseline.
    void resetBookkeeping();

    // The lock every slot operation and the host state hold (re-entrant).
    const juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

    // Slot operations; every slot argument is clamped to 0..1.
    juce::String getSlotPresetId (int slot) const;
    void setSlotPresetId (int slot, const juce::String& id);
    void captureSlotBaseline (int slot);
    void captureSlotBaselineIfMissing (int slot);
    // Recomputes the slot's differs mask and dirty flag; the caller holds the
    // state lock.
    void refreshSlotDirtyState (int slot);
    void switchToSlot (int slot);
    bool copySlot (int from, int to);
    bool resetSlotToDefault (int slot);
    bool getSlotSnapshot (int slot, juce::MemoryBlock& destination);
    bool setSlotSnapshot (int slot, const juce::MemoryBlock& snapshot);
    bool isValidSlotSnapshot (const juce::MemoryBlock& snapshot) const;
    void getSlotBaseline (int slot, std::vector<float>& values) const;
    void setSlotInfo (int slot, const juce::String& presetId, bool dirty, bool hasBaseline, const std::vector<float>& values);

    // The live state as a slot snapshot, with the active slot's user-cab baseline.
    void captureLiveSnapshot (juce::MemoryBlock& destination);
    // Applies a snapshot to the live state, bypassOn excepted; false, with the
    // parameters untouched, when it cannot be applied.
    bool restoreSlotFromHostState (const juce::MemoryBlock& snapshot);

    // The first prepare stores the live state as the inactive slot's snapshot
    // when nothing was stored there yet, so the first switch keeps the sound.
    void seedInactiveSlot();

    // The host state: both slots, their bookkeeping, the global bypass and
    // the shortcut preference.
    void writeHostState (juce::MemoryBlock& destination);
    void readHostState (const void* data, int sizeInBytes);

    // Whether two normalised values of a parameter count as the same setting.
    bool valuesMatchBaseline (const juce::String& id, float a, float b) const noexcept;

    // Holds the parameter changes off the masks for ms milliseconds (the
    // deadline only ever moves later).
    void suppressDirtyChecks (int ms) noexcept;
    bool isDirtyCheckSuppressed() const noexcept;

    // A change of tracked parameter i (any thread, wait-free): updates the
    // active slot's differs bit and dirty flag unless changes are held off.
    void trackParameterChange (int trackedIndex) noexcept;

    bool isStateAActive() const noexcept { return isStateA.load(); }
    int activeSlot() const noexcept { return isStateA.load() ? 0 : 1; }
    bool isSlotDirty (int slot) const noexcept { return slotDirty[clampSlot (slot)].load(); }
    bool slotHasBaselineSet (int slot) const noexcept { return slotHasBaseline[clampSlot (slot)].load(); }
    std::uint64_t getSlotDiffersMask (int slot) const noexcept { return slotDiffersMask[clampSlot (slot)].load(); }

    // Bit 0: keyboard shortcuts enabled; bit 1: the preference is known for
    // this instance (a restored state then leaves it alone).
    std::uint8_t getUiShortcutState() const noexcept { return uiShortcutState.load(); }
    void setUiShortcutState (std::uint8_t value) noexcept { uiShortcutState.store (value); }
    std::atomic<std::uint8_t>& uiShortcutStateCell() noexcept { return uiShortcutState; }

private:
    // What a slot records beside its snapshot.
    struct SlotRecord
    {
        juce::String presetId { "Factory/Default" };
        bool dirty = false;
        bool hasBaseline = false;
        std::array<float, ParamIds::numTracked> baseline {};
    };

    // One slot of a host state on its way in: checked, completed and
    // stripped once, then kept as both its block and its tree.
    struct SlotRestore
    {
        juce::MemoryBlock block;
        juce::ValueTree tree;
        SlotRecord record;
        bool valid = false;
    };

    static size_t clampSlot (int slot) noexcept { return slot <= 0 ? 0u : 1u; }
    void writeSlotRecord (size_t slot, const SlotRecord& record);
    void captureLiveSnapshotWithBaseline (juce::MemoryBlock& destination, const juce::String& userCabBaseline);
    bool prepareSnapshotForLive (const juce::MemoryBlock& snapshot, juce::ValueTree& tree) const;
    bool applyPreparedSnapshot (juce::ValueTree tree);
    bool fillSlotRestore (const juce::XmlElement& root, const juce::XmlElement* ui, const juce::String& letter,
                          SlotRestore& restore) const;
    void baselineFromSnapshot (const juce::ValueTree& tree, SlotRecord& record) const;

    juce::AudioProcessorValueTreeState& store;
    UserCabLibraries& userCabs;
    ChangeSignal changes;

    std::array<std::atomic<std::uint64_t>, 2> slotDiffersMask {};
    std::array<juce::MemoryBlock, 2> slotSnapshots;
    std::atomic<int> snapshotSpinLock { 0 };
    std::atomic<bool> isStateA { true };
    juce::CriticalSection stateLock;
    std::atomic<std::uint8_t> uiShortcutState { 1 };
    bool inactiveSlotSeeded = false;
    std::array<juce::String, 2> slotPresetIds { juce::String ("Factory/Default"), juce::String ("Factory/Default") };
    std::array<std::atomic<bool>, 2> slotDirty {};
    std::array<std::atomic<bool>, 2> slotHasBaseline {};
    std::array<std::array<std::atomic<float>, ParamIds::numTracked>, 2> slotBaselines {};
    std::array<juce::RangedAudioParameter*, ParamIds::numTracked> trackedParameters {};
    std::array<int, ParamIds::numTracked> trackedDecimals {};
    Kestrix::rt::AtomicCounterDeadline dirtyCheckHoldOffUntil;
    juce::CriticalSection slotNameLock;
    std::array<juce::String, 2> userCabBaselines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateSlots)
};
