// A bare processor that only hosts a parameter store built from the plug-in's
// layout: for reading presets away from a running instance (the host tool)
// and for tests of the parameters and the state they make.
#pragma once

#include "ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ParameterStoreHost : public juce::AudioProcessor
{
public:
    explicit ParameterStoreHost (juce::AudioProcessorValueTreeState::ParameterLayout layout = createParameterLayout())
        : apvts (*this, nullptr, "tramloParams", std::move (layout)) {}

    const juce::String getName() const override { return "tramlo parameters"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};
