// How the plug-in reads a block of state that a host hands it, up to the
// point where it would apply it: which road the block takes (a host state or
// a preset file's bytes), the host state's root and each slot's snapshot,
// checked and completed. setStateInformation reads through here, and so does
// the host tool, which refuses a state file exactly when the plug-in would not
// apply it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace HostStateReading
{
// Every state the plug-in saves begins with the framework's "VC2!" mark: a
// block of at least four bytes that does not is taken for the bytes of a
// preset file (and loaded as the preset browser loads one).
bool isPresetFileData (const void* data, int sizeInBytes) noexcept;

// The host state document in a block (checks, limits and parsing of the
// state reader), or nothing.
std::unique_ptr<juce::XmlElement> parseHostState (const void* data, int sizeInBytes);

// The root element of the host state the plug-in writes.
inline constexpr const char* hostStateType = "tramloState";

// The root a host state must have: hostStateType, letter case ignored.
bool isHostStateRoot (const juce::XmlElement& root);

// A slot snapshot checked and completed for the live state: a full list of
// in-range parameter values, without bypassOn and without what only the live
// state holds. False when the snapshot cannot be applied.
bool prepareSnapshot (const juce::MemoryBlock& snapshot, juce::AudioProcessorValueTreeState& store, juce::ValueTree& tree);

// One slot of a host state: the first child of the root named "STATE_" and
// the letter (case ignored), decoded and prepared (prepareSnapshot); block
// then holds the prepared tree wrapped again. False when the slot is missing
// or its snapshot cannot be applied.
bool readSlot (const juce::XmlElement& root, const juce::String& letter, juce::AudioProcessorValueTreeState& store,
               juce::MemoryBlock& block, juce::ValueTree& tree);

// What the host-state road does with a block, decided without applying it.
enum class Verdict
{
    applied,     // at least one slot can be applied
    unreadable,  // a wrong mark, length or size, or a document the reader refuses
    foreignRoot, // a readable document whose root is not a host state's
    noValidSlot  // neither slot can be applied: nothing changes
};
Verdict judgeHostState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& store,
                        juce::String* rootName = nullptr);
} // namespace HostStateReading
