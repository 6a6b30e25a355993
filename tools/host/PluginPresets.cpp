/*
 * Lists and applies presets by running the plug-in's own preset code on a local parameter store,
 * so ids are found and preset bytes are judged before the hosted instance sees anything.
 * `applyPreset` reads a preset file's bytes once and has a local `PresetManager` load them (user
 * cab XML included). It then wraps those same bytes with `hostedStateFor` as the framework's
 * hosted state, hands them to the instance and waits in `settleBackgroundLoads`. `restoreState`
 * checks the XML inside a "VC2!" block with the plug-in's reader before the framework's own reader
 * gets the data.
 */
#include "PluginPresets.h"

#include "PluginHost.h"

#include "content/PresetManager.h"
#include "content/StateXml.h"
#include "content/UserCabsState.h"
#include "engine/ParameterStoreHost.h"

#include <cstring>

namespace tramlo::host
{
PresetList listPresets()
{
    ParameterStoreHost mirror;
    // The manager works on the local mirror's apvts, so finding or listing presets changes nothing
    // in the hosted instance.
    PresetManager presets (mirror.apvts, "tramloCab", legacyParameterIdList());
    return { presets.getRootFolder(), listPresetIds (presets) };
}

juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state ("VST3PluginState");
    // The plug-in's bytes go base64-encoded into an IComponent child, and `copyXmlToBinary` wraps
    // the document in the "VC2!" header that `restoreState` looks for.
    state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (state, hosted);
    return hosted;
}

void restoreState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& data, const juce::File& file)
{
    // The text the framework's hosting parses: what follows "VC2!" and a
    // length, up to that length.
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    // At least the 4-byte mark and the 4-byte length must be present; data without the mark is
    // passed on unchecked.
    if (size > 8 && std::memcmp (bytes, "VC2!", 4) == 0)
    {
        // Going through int32 makes a length with the top bit set negative, so `length > 0` skips
        // it; a length past the end is cut to the bytes present, e.g. size 100 with length 500
        // parses 92 bytes.
        const auto length = (juce::int64) (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (length > 0
            && parseStateText (bytes + 8, (std::size_t) juce::jmin ((juce::int64) size - 8, length), StateXml::Document::hostState)
                   == nullptr)
            throw HostError ("the state file " + file.getFullPathName()
                             + " was refused: the plug-in's XML reader refuses it (not well-formed XML, a document type "
                               "declaration or nested too deep)");
    }
    instance.setStateInformation (data.getData(), (int) size);
}

void settleBackgroundLoads (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    prepare (instance, sampleRate, blockSize);
    instance.releaseResources();
    pumpMessages (20);
}

juce::File applyPreset (juce::AudioPluginInstance& instance, const juce::String& id, double sampleRate, int blockSize)
{
    ParameterStoreHost mirror;
    PresetManager presets (mirror.apvts, "tramloCab", legacyParameterIdList());
    // With this check set, `loadPresetData` also refuses a preset whose user-cab XML is not valid.
    presets.userCabsCheck = &isValidUserCabsXml;

    const auto file = presets.findPresetFile (id);
    // `findPresetFile` gives an empty File for an id it cannot resolve, unlike a resolved path
    // whose file is missing.
    if (file == juce::File())
        throw UsageError ("'" + id + "' is not a preset id (for example \"Factory/Stadium Sized\" or \"User/Mine\")");
    if (! file.existsAsFile())
        throw UsageError ("no preset '" + id + "': " + file.getFullPathName() + " does not exist");

    // The bytes are read once: the plug-in gets exactly what was judged here.
    juce::MemoryBlock bytes;
    if (! readPresetFileBytes (file, bytes) || ! presets.loadPresetData (bytes.getData(), bytes.getSize()))
        throw HostError ("preset '" + id + "' was refused: " + file.getFullPathName() + " is not a valid tramlo preset");

    // The bytes wrapped here are the ones `loadPresetData` accepted just above, not a second read
    // of the file.
    const auto hosted = hostedStateFor (bytes);
    instance.setStateInformation (hosted.getData(), (int) hosted.getSize());
    settleBackgroundLoads (instance, sampleRate, blockSize);
    return file;
}
} // namespace tramlo::host
