// The plug-in's editor window. This build shows the window at its design size
// with the product's name; the controls arrive with the editor proper.
#pragma once

#include "uikit/AaxAutomation.h"

class TramloAudioProcessorEditor : public kexAaxAutomation::Editor
{
public:
    static constexpr int designWidth = 992;
    static constexpr int designHeight = 640;

    explicit TramloAudioProcessorEditor (juce::AudioProcessor& processor);
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TramloAudioProcessorEditor)
};
