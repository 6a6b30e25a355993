#include "PluginPresets.h"

#include "HostedParameters.h"
#include "PluginHost.h"

#include "content/PresetManager.h"
#include "engine/ParameterLayout.h"

namespace tramlo::host
{
namespace
{
// A bare processor holding a parameter store with the plug-in's layout.
class ParameterMirror : public juce::AudioProcessor
{
public:
    ParameterMirror() : apvts (*this, nullptr, "tramloParams", createParameterLayout()) {}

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

juce::StringArray legacyIds()
{
    juce::StringArray ids;
    for (const auto& legacy : legacyParamSpecs)
        ids.add (legacy.id);
    return ids;
}
} // namespace

juce::File applyPreset (juce::AudioPluginInstance& instance, const juce::String& id)
{
    ParameterMirror mirror;
    PresetManager presets (mirror.apvts, "tramloCab", legacyIds());

    const auto file = presets.findPresetFile (id);
    if (file == juce::File())
        throw HostError ("'" + id + "' is not a preset id (for example \"Factory/Stadium Sized\" or \"User/Mine\")");
    if (! file.existsAsFile())
        throw HostError ("no preset '" + id + "': " + file.getFullPathName() + " does not exist");
    if (! presets.loadPresetFile (file))
        throw HostError ("preset '" + id + "' was refused: " + file.getFullPathName() + " is not a valid tramlo preset");

    for (auto* parameter : mirror.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ranged->getParameterID() == ParamIds::bypassOn)
            continue;
        auto* hosted = findParameter (instance, ranged->getParameterID());
        if (hosted == nullptr)
            throw HostError ("the plug-in has no parameter '" + ranged->getParameterID() + "' that the preset sets");
        hosted->setValueNotifyingHost (ranged->getValue());
    }
    return file;
}
} // namespace tramlo::host
