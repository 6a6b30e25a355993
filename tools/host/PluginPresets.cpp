#include "PluginPresets.h"

#include "HostedParameters.h"
#include "PluginHost.h"

#include "content/PresetManager.h"
#include "engine/ParameterStoreHost.h"

namespace tramlo::host
{
namespace
{
juce::StringArray presetNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Hidden files are left out: an interrupted save leaves a hidden temporary.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PresetFolders::extension))
        if (! file.isHidden())
            names.add (file.getFileNameWithoutExtension());
    names.sortNatural();
    return names;
}
} // namespace

PresetList listPresets()
{
    ParameterStoreHost mirror;
    PresetManager presets (mirror.apvts, "tramloCab", legacyParameterIdList());

    PresetList list;
    list.root = presets.getRootFolder();
    for (const auto& name : presetNamesIn (presets.getFactoryFolder()))
        list.factory.add (juce::String (PresetFolders::factory) + "/" + name);
    for (const auto& name : presetNamesIn (presets.getUserFolder()))
        list.user.add (juce::String (PresetFolders::user) + "/" + name);
    return list;
}

juce::File applyPreset (juce::AudioPluginInstance& instance, const juce::String& id)
{
    ParameterStoreHost mirror;
    PresetManager presets (mirror.apvts, "tramloCab", legacyParameterIdList());

    const auto file = presets.findPresetFile (id);
    if (file == juce::File())
        throw UsageError ("'" + id + "' is not a preset id (for example \"Factory/Stadium Sized\" or \"User/Mine\")");
    if (! file.existsAsFile())
        throw UsageError ("no preset '" + id + "': " + file.getFullPathName() + " does not exist");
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
