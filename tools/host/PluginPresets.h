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

// Why the plug-in would not apply these bytes as its state: its own reading
// (setStateInformation's, built into the tool) takes them for a host state
// or, without the "VC2!" mark, for a preset file's bytes. Empty when the
// plug-in would apply them.
juce::String pluginStateRefusal (const juce::MemoryBlock& pluginState);

// Restores a state file (a hosted plug-in's state as the framework's hosting
// stores it; 'show' writes them; readStateFile) into the instance. Throws
// HostError, before the instance sees anything, when the file cannot be read,
// when a host or the plug-in's VST3 layer would drop it, or when the plug-in
// would not apply the state inside (pluginStateRefusal): a restore never
// returns without the state applied. The instance is handed the component
// state in a document the tool writes itself, so the framework's XML reader
// never reads the file.
void restoreState (juce::AudioPluginInstance& instance, const juce::File& file);

// The plug-in state (what its getStateInformation writes, or a preset file's
// bytes) wrapped the way the framework's VST3 hosting stores a hosted
// plug-in's state, for AudioPluginInstance::setStateInformation.
juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginState);
} // namespace tramlo::host
