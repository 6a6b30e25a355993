// The user-IR messages of a hosted tramlo: what its editor would show the user
// about the IR files a state or a preset names (files this computer does not
// have, say), taken through the plug-in's own VST3 interface for them
// (engine/UserIrMessageChannel.h).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramlo::host
{
// Takes the messages the plug-in has queued, one entry a message; empty when
// none are queued or the plug-in does not offer them. Taken here, they are no
// longer there for an editor of this instance to show.
juce::StringArray takeUserIrMessages (juce::AudioPluginInstance& instance);
} // namespace tramlo::host
