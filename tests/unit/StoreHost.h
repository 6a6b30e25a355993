// A bare processor that hosts a parameter store built from the plug-in's
// layout, for tests of the parameters and of the state they make.
#pragma once

#include "engine/ParameterLayout.h"

#include <stdexcept>
#include <string>

namespace testing_support
{
// The legacy parameter ids that state and preset validation accept as known.
inline juce::StringArray legacyParamIds()
{
    juce::StringArray ids;
    for (const auto& legacy : legacyParamSpecs)
        ids.add (legacy.id);
    return ids;
}

class StoreHost : public juce::AudioProcessor
{
public:
    explicit StoreHost (juce::AudioProcessorValueTreeState::ParameterLayout layout = createParameterLayout())
        : apvts (*this, nullptr, "tramloParams", std::move (layout)) {}

    const juce::String getName() const override { return "store"; }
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

    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    void setPlain (const char* id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    float plain (const char* id) { return apvts.getRawParameterValue (id)->load(); }

    juce::String textFor (const char* id, float plainValue)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (plainValue), 0);
    }

    float valueForText (const char* id, const juce::String& text)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    juce::AudioProcessorValueTreeState apvts;
};
} // namespace testing_support
