// Helpers for the A/B slot snapshots: the baseline rounding, the tree edits
// that a snapshot goes through and the spin lock that guards the stored
// snapshots.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace SlotState
{
// Name of the root property that carries a slot's user-cab baseline text.
inline constexpr const char* cabUserBaselineProperty = "cabUserBaseline";

// How many decimals a parameter's plain value keeps for the baseline
// comparison: 0 for push and size, 3 for the cab delays, 2 for the rest.
int baselineDecimals (const juce::String& parameterId) noexcept;

// The value rounded to that many decimals, ties to even.
double roundForBaseline (double plainValue, int decimals) noexcept;

// Whether two normalised values of a parameter show the same setting once
// clamped, snapped and rounded. Wait-free.
bool valuesMatch (const juce::RangedAudioParameter& parameter, int decimals, float a, float b) noexcept;

// Removes every direct PARAM child with this id.
void removeParamEntry (juce::ValueTree& tree, const juce::String& id);

// Removes what only the live state may hold: the "isStateA" property and the
// bypassOn and inputGain entries.
void stripSlotOnlyState (juce::ValueTree& tree);

// Sets every PARAM value (at any depth) that names a parameter of the store to
// that parameter's default plain value.
void resetStateToDefaults (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& store);

// Replaces the tree's entry for id by a copy of the live tree's first one;
// true when the live tree has one.
bool carryLiveParamEntry (const juce::ValueTree& live, juce::ValueTree& tree, const juce::String& id);

// The tree as binary-wrapped XML; true when the block is not empty.
bool treeToBinary (const juce::ValueTree& tree, juce::MemoryBlock& destination);

// Removes every direct USER_CABS child (letter case ignored).
void removeUserCabs (juce::ValueTree& tree);

// Holds the spin lock of the stored snapshots: 21 immediate tries, then tries
// with a zero-length sleep between them.
class SpinLockGuard
{
public:
    explicit SpinLockGuard (std::atomic<int>& flagToHold) noexcept;
    ~SpinLockGuard() noexcept;

    SpinLockGuard (const SpinLockGuard&) = delete;
    SpinLockGuard& operator= (const SpinLockGuard&) = delete;

private:
    std::atomic<int>& flag;
};
// Copies a block; an empty source empties the destination (the framework's
// copy would hand memcpy a null pointer).
void copyBlock (juce::MemoryBlock& destination, const juce::MemoryBlock& source);

} // namespace SlotState
