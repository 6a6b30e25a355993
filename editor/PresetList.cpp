/*
 * Turns a preset manager's ids into editor list entries and reads preset ids: a factory check, a
 * split into folder and name, and the choice of a default id.
 */
#include "PresetList.h"

#include "content/PresetFiles.h"
#include "content/PresetManager.h"

bool isFactoryPresetId (const juce::String& id)
{
    const auto cleaned = id.trim().replaceCharacter ('\\', '/');
    // Backslashes count as slashes, so "Factory\Crunch" is a factory id. The prefix test ignores
    // case, so "user/x" is not factory, and a bare "Default" has no folder and is not factory
    // either.
    return cleaned.containsChar ('/') && ! cleaned.substring (0, 5).equalsIgnoreCase ("User/");
}

bool splitPresetId (const juce::String& id, juce::String& folder, juce::String& name)
{
    const int first = id.indexOfChar ('/');
    const int last = id.lastIndexOfChar ('/');
    // A first index of -1 means no slash, and 0 means a leading slash. With "A/B/C", folder is "A"
    // and name is "C".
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
    // An empty list still yields "Default".
    return list.empty() ? juce::String ("Default") : list.front().id;
}

std::vector<PresetListEntry> buildPresetList (const PresetManager& manager)
{
    std::vector<PresetListEntry> list;
    for (const auto& id : listPresetIds (manager))
        list.push_back ({ id, id, isFactoryPresetId (id) });
    return list;
}
