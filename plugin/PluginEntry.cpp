// The plug-in's entry point and its editor: the one place where the audio
// processor meets the editor, so neither library depends on the other.
#include "editor/TramloAudioProcessorEditor.h"
#include "engine/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TramloAudioProcessor();
}

juce::AudioProcessorEditor* TramloAudioProcessor::createEditor()
{
    return new TramloAudioProcessorEditor (*this);
}
