#include "PluginPresets.h"

#include "PluginHost.h"
#include "StateFiles.h"

#include "content/PresetManager.h"
#include "content/UserCabsState.h"
#include "engine/HostStateReading.h"
#include "engine/ParameterStoreHost.h"

namespace tramlo::host
{
namespace
{
// The plug-in's preset code on a parameter store of its own: it reads and
// judges a preset as the plug-in does, user-cab check included.
struct PresetReader
{
    PresetReader() { presets.userCabsCheck = &isValidUserCabsXml; }

    ParameterStoreHost mirror;
    PresetManager presets { mirror.apvts, "tramloCab", legacyParameterIdList() };
};
} // namespace

PresetList listPresets()
{
    PresetReader reader;
    return { reader.presets.getRootFolder(), listPresetIds (reader.presets) };
}

juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (state, hosted);
    return hosted;
}

juce::String pluginStateRefusal (const juce::MemoryBlock& pluginState)
{
    const auto* data = pluginState.getData();
    const auto size = (int) pluginState.getSize();
    if (HostStateReading::isPresetFileData (data, size))
    {
        PresetReader reader;
        if (reader.presets.loadPresetData (data, pluginState.getSize()))
            return {};
        return "the plug-in state inside has no \"VC2!\" mark, so the plug-in reads it as a preset file's bytes, "
               "and it is no valid tramlo preset";
    }

    ParameterStoreHost mirror;
    juce::String root;
    switch (HostStateReading::judgeHostState (data, size, mirror.apvts, &root))
    {
        case HostStateReading::Verdict::applied: return {};
        case HostStateReading::Verdict::unreadable:
            return "the plug-in cannot read the state inside (its length or size, or XML its reader refuses)";
        case HostStateReading::Verdict::foreignRoot:
            return "the plug-in ignores the state inside: its root element is <" + root + ">, not <tramloState>";
        case HostStateReading::Verdict::noValidSlot:
            return "the plug-in ignores the state inside: neither STATE_A nor STATE_B holds a snapshot it can apply";
    }
    return "the plug-in cannot read the state inside";
}

void restoreState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    const auto state = readStateFile (file);
    if (const auto refusal = pluginStateRefusal (state.pluginState); refusal.isNotEmpty())
        throw HostError ("the state file " + file.getFullPathName() + " was refused: " + refusal);

    // The component state exactly as read, the VST3 layer's own data included.
    const auto hosted = hostedStateFor (state.component);
    instance.setStateInformation (hosted.getData(), (int) hosted.getSize());
}

void settleBackgroundLoads (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    prepare (instance, sampleRate, blockSize);
    instance.releaseResources();
    pumpMessages (20);
}

juce::File applyPreset (juce::AudioPluginInstance& instance, const juce::String& id, double sampleRate, int blockSize)
{
    PresetReader reader;
    auto& presets = reader.presets;

    const auto file = presets.findPresetFile (id);
    if (file == juce::File())
        throw UsageError ("'" + id + "' is not a preset id (for example \"Factory/Stadium Sized\" or \"User/Mine\")");
    if (! file.existsAsFile())
        throw UsageError ("no preset '" + id + "': " + file.getFullPathName() + " does not exist");

    // The bytes are read once: the plug-in gets exactly what was judged here.
    juce::MemoryBlock bytes;
    if (! readPresetFileBytes (file, bytes) || ! presets.loadPresetData (bytes.getData(), bytes.getSize()))
        throw HostError ("preset '" + id + "' was refused: " + file.getFullPathName() + " is not a valid tramlo preset");

    const auto hosted = hostedStateFor (bytes);
    instance.setStateInformation (hosted.getData(), (int) hosted.getSize());
    settleBackgroundLoads (instance, sampleRate, blockSize);
    return file;
}
} // namespace tramlo::host
