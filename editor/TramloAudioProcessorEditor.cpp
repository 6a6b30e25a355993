#include "TramloAudioProcessorEditor.h"

#include "uikit/UiPalette.h"

TramloAudioProcessorEditor::TramloAudioProcessorEditor (juce::AudioProcessor& processor)
    : kexAaxAutomation::Editor (processor)
{
    setSize (designWidth, designHeight);
}

void TramloAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (UiPalette::windowFill));
    g.setColour (juce::Colour (UiPalette::text));
    g.setFont (juce::Font (28.0f));
    g.drawText ("tramlo", getLocalBounds(), juce::Justification::centred);
}
