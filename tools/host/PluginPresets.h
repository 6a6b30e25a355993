// Presets for a hosted tramlo: the plug-in's own preset reading (the same
// code, built for the host's framework) reads, checks and completes a preset
// on a mirror of the plug-in's parameters; the values then go to the hosted
// instance through its parameters, as a host's automation would send them.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramlo::host
{
// Applies the preset with this id ("Factory/Stadium Sized", "User/Mine") or
// bare name to the instance; bypassOn is left as it is. Throws HostError
// when the preset is not found or is refused. Returns the preset's file.
juce::File applyPreset (juce::AudioPluginInstance& instance, const juce::String& id);
} // namespace tramlo::host
