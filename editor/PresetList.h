// The editor's list of presets on disk and the helpers that read preset ids.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class PresetManager;

// One preset of the editor's list.
struct PresetListEntry
{
    juce::String id;   // "Factory/Crunch", "User/My Sound"
    juce::String text; // what the list shows
    bool factory = false;
};

// True for an id with a folder part other than "User/".
bool isFactoryPresetId (const juce::String& id);

// Folder (before the first '/') and name (after the last '/'); false when the
// id has no usable folder or name part.
bool splitPresetId (const juce::String& id, juce::String& folder, juce::String& name);

// "Factory/Default" when listed, else "Default", else the first entry, else
// "Default".
juce::String defaultPresetIdFromList (const std::vector<PresetListEntry>& list);

// Every preset below the root and the legacy roots, each id once, in natural
// id order (listPresetIds).
std::vector<PresetListEntry> buildPresetList (const PresetManager& manager);
