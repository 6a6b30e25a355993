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

// The folder the presets live in; empty without a manager.
juce::File findPresetsRoot (const PresetManager* manager);

// Appends the id of every ".kex" file below root, relative to base, except
// files inside skip and what an interrupted write left behind.
void collectPresetFiles (const juce::File& root, const juce::File& base, juce::StringArray& ids,
                         const juce::File& skip = {});

// A file that an interrupted write left beside its target.
bool isInterruptedWrite (const juce::File& file);

// Every preset below the root and the legacy roots, each id once, in natural
// id order.
std::vector<PresetListEntry> buildPresetList (const PresetManager& manager);
