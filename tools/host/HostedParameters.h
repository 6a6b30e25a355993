// The plug-in's parameters as a VST3 host sees them.
//
// A VST3 host knows a parameter by a 32-bit number. A JUCE plug-in derives it
// from the parameter's string id (the id's hash, top bit cleared), so the
// host can find a parameter by its string id without the plug-in's help, and
// can recover the string ids of the parameters from names it has seen, such
// as the ids in the plug-in's saved state.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace tramlo::host
{
// The number a JUCE VST3 plug-in gives the parameter with this string id.
juce::uint32 vst3ParamIdFor (const juce::String& stringId);

// Finds a parameter by its string id, or by the number the host knows it by.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& instance, const juce::String& id);

// Host number (as text) -> string id, for every parameter whose string id
// appears in the plug-in's saved state.
std::map<juce::String, juce::String> recoverStringIds (juce::AudioPluginInstance& instance);

struct ParameterInfo
{
    int index = 0;
    juce::String hostId;    // the number the host knows it by
    juce::String stringId;  // the plug-in's own id; empty when unknown
    juce::String name;
    juce::String groupPath; // "General", "Outer / Inner"; empty at the top level
    juce::String defaultText;
    float defaultValue = 0.0f;
    int numSteps = 0;       // 0 for continuous parameters
    bool isHostBypass = false; // the bypass switch the VST3 wrapper adds
};

std::vector<ParameterInfo> describeParameters (juce::AudioPluginInstance& instance);

// How many parameters belong to the plug-in itself (all but a bypass added by
// the wrapper).
int countPluginParameters (const std::vector<ParameterInfo>& parameters);

// Splits "id=value"; false when there is no '=' or no id.
bool splitAssignment (const juce::String& assignment, juce::String& id, juce::String& value);

// Sets a parameter from text, as a host's text entry does: the plug-in's own
// forms ("-6 dB", "Off", "SAFE") through getValueForText, and plain numbers in
// the parameter's units (a step index for switches and choices that show no
// number). The value is checked by reading the plug-in's text back; an
// unknown id or a value the plug-in does not take throws UsageError, naming
// the accepted range or values. Returns the plug-in's text for the new value.
juce::String setParameterFromText (juce::AudioProcessor& instance, const juce::String& id, const juce::String& text);
} // namespace tramlo::host
