// Presets for a hosted tramlo: the plug-in's own preset reading (the same
// code, built for the host's framework) reads, checks and completes a preset
// on a mirror of the plug-in's parameters; the values then go to the hosted
// instance through its parameters, as a host's automation would send them.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramlo::host
{
// Applies the preset with this id ("Factory/Stadium Sized", "User/Mine") or
// bare name to the instance; bypassOn is left as it is. Throws UsageError
// when the preset is not found, HostError when it is refused. Returns the
// preset's file.
juce::File applyPreset (juce::AudioPluginInstance& instance, const juce::String& id);

// The presets in the plug-in's presets folder (laid out and given its factory
// presets first, as the plug-in does at start): the ids of each folder in
// natural order.
struct PresetList
{
    juce::File root;
    juce::StringArray factory; // "Factory/Default", ...
    juce::StringArray user;    // "User/Mine", ...
};
PresetList listPresets();
} // namespace tramlo::host
