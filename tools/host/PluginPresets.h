// Presets for a hosted tramlo. A preset reaches the hosted instance as the
// plug-in itself loads one: the tool hands it the preset file's bytes as its
// state, and the plug-in reads, checks and applies them with its own preset
// code, user IRs included. The same code, built for the host's framework,
// first judges the bytes here, so a preset the plug-in refuses is reported.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramlo::host
{
// Loads the preset with this id ("Factory/Stadium Sized", "User/Mine") or
// bare name into the instance; bypassOn is left as it is. Returns once the
// plug-in has loaded the preset's user IRs and applied what they bring
// (settleBackgroundLoads), so settings made afterwards stay. Throws
// UsageError when the preset is not found, HostError when it is refused.
// Returns the preset's file.
juce::File applyPreset (juce::AudioPluginInstance& instance, const juce::String& id, double sampleRate, int blockSize);

// Lets the plug-in finish the user-IR loads that a state or a preset started
// in the background and apply their results, a fall-back to a factory cab
// included: a prepare (the plug-in's prepare waits for its loads), a pump of
// the message thread, a release. The instance must not be prepared.
void settleBackgroundLoads (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// The presets in the plug-in's presets folders (laid out and given their
// factory presets first, as the plug-in does at start): the ids the
// plug-in's preset browser lists, in its order.
struct PresetList
{
    juce::File root;
    juce::StringArray ids; // "Factory/Default", ..., "User/Mine", ...
};
PresetList listPresets();

// Hands a state file's bytes (a hosted plug-in's state as the framework
// stores it; 'show' writes them) to the instance. Throws HostError, before
// the framework's XML reader sees them, when the plug-in's own XML reader
// refuses the XML in them (not well-formed, a document type declaration,
// nesting deeper than any state): the framework's reader recurses once per
// element level, and a deep enough document overflows the stack.
void restoreState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& data, const juce::File& file);

// The plug-in state (what its getStateInformation writes, or a preset file's
// bytes) wrapped the way the framework's VST3 hosting stores a hosted
// plug-in's state, for AudioPluginInstance::setStateInformation.
juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginState);
} // namespace tramlo::host
