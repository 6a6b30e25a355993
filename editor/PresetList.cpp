#include "PresetList.h"

#include "content/PresetFiles.h"
#include "content/PresetManager.h"

#include <algorithm>

bool isFactoryPresetId (const juce::String& id)
{
    const auto cleaned = id.trim().replaceCharacter ('\\', '/');
    return cleaned.containsChar ('/') && ! cleaned.substring (0, 5).equalsIgnoreCase ("User/");
}

bool splitPresetId (const juce::String& id, juce::String& folder, juce::String& name)
{
    const int first = id.indexOfChar ('/');
    const int last = id.lastIndexOfChar ('/');
    if (first <= 0 || first == id.length() - 1)
        return false;
    folder = id.substring (0, first);
    name = id.substring (last + 1);
    return folder.isNotEmpty() && name.isNotEmpty();
}

juce::String defaultPresetIdFromList (const std::vector<PresetListEntry>& list)
{
    for (const auto* wanted : { "Factory/Default", "Default" })
        for (const auto& entry : list)
            if (entry.id.equalsIgnoreCase (wanted))
                return entry.id;
    return list.empty() ? juce::String ("Default") : list.front().id;
}

juce::File findPresetsRoot (const PresetManager* manager)
{
    if (manager == nullptr)
        return {};
    const auto& root = manager->getRootFolder();
    if (root.getFullPathName().isNotEmpty() && root.isDirectory())
        return root;
    const auto file = manager->findPresetFile ("Factory/Default");
    return file == juce::File() ? juce::File() : file.getParentDirectory();
}

bool isInterruptedWrite (const juce::File& file)
{
    // What a write leaves behind when it stops before the replace: a hidden
    // file, or the target's name with "_temp" and a hexadecimal number.
    const auto name = file.getFileNameWithoutExtension();
    if (name.startsWithChar ('.'))
        return true;
    const int cut = name.lastIndexOf ("_temp");
    if (cut < 0)
        return false;
    const auto tail = name.substring (cut + 5);
    return tail.isNotEmpty() && tail.length() <= 8 && tail.containsOnly ("0123456789abcdefABCDEF");
}

void collectPresetFiles (const juce::File& root, const juce::File& base, juce::StringArray& ids, const juce::File& skip)
{
    if (root == juce::File() || ! root.isDirectory())
        return;
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*.kex"))
    {
        if (isInterruptedWrite (file) || (skip != juce::File() && file.isAChildOf (skip)))
            continue;
        auto id = file.getRelativePathFrom (base).replaceCharacter ('\\', '/');
        const int cut = id.lastIndexOf (".kex");
        if (cut >= 0)
            id = id.substring (0, cut);
        ids.add (id);
    }
}

std::vector<PresetListEntry> buildPresetList (const PresetManager& manager)
{
    juce::StringArray ids;
    const auto root = findPresetsRoot (&manager);
    collectPresetFiles (root, root, ids);
    // A legacy root may hold the current root; its presets are listed once.
    for (const auto& legacy : legacyPresetRoots())
        collectPresetFiles (legacy, legacy, ids, root);

    std::vector<PresetListEntry> list;
    juce::StringArray seen;
    for (const auto& id : ids)
    {
        if (seen.contains (id))
            continue;
        seen.add (id);
        list.push_back ({ id, id, isFactoryPresetId (id) });
    }
    std::sort (list.begin(), list.end(),
               [] (const PresetListEntry& a, const PresetListEntry& b) { return a.id.compareNatural (b.id) < 0; });
    return list;
}
