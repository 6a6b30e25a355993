// The processor's preset store: the presets folders, the factory content, and
// finding, loading, saving and deleting presets against the parameter store.
//
// Runs on the message thread (and on the thread that constructs the
// processor). Nothing here throws or logs: failures are a false, an empty
// file or a PresetSaveResult.
#pragma once

#include "PresetFiles.h"
#include "StateXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The outcome of a save: code 0 with an empty message when it was saved.
struct PresetSaveResult
{
    int code = 0;
    juce::String message;
};

class PresetManager
{
public:
    // Lays out the presets folders below the per-user application data folder
    // (Kestrix/<folderName>/Presets), copies user presets from the older
    // layouts, installs the factory presets (once per process) and brings the
    // shipped factory content in step with this build. legacyParamIds are the
    // parameter ids that older presets may carry: known, never applied.
    PresetManager (juce::AudioProcessorValueTreeState& store,
                   const juce::String& folderName,
                   const juce::StringArray& legacyParamIds);

    // Called with a loaded, completed preset tree before any of its values is
    // applied; false refuses the preset and nothing is applied.
    std::function<bool (const juce::ValueTree&)> onApplyUserCabs;
    // Called with the copy of the state about to be saved, to add to it (the
    // user-cab state).
    std::function<void (juce::ValueTree&)> onBeforeSave;

    // The file of a preset id ("Factory/Default", "User/Mine", with '/' or '\'
    // separators, with or without ".kex") or of a bare name (looked up in the
    // user folder, the root, then the older layouts). An empty file when the
    // id is not acceptable; the file need not exist.
    juce::File findPresetFile (const juce::String& idOrName) const;

    // Reads, validates and applies a preset; true when it was applied. The
    // caller holds the processor's state lock for the whole load.
    bool loadPresetFile (const juce::File& file);
    // The same for the bytes of a preset file (handed over by a host);
    // onPresetApplied is called with an empty file.
    bool loadPresetData (const void* data, std::size_t size);

    // Sets every parameter the tree names (bypassOn excepted) through the
    // store, notifying the host; true when at least one was set.
    bool applyParameterValues (const juce::ValueTree& tree);

    juce::File userPresetFile (const juce::String& name) const;
    juce::File resolvePresetFile (const juce::String& id) const;
    PresetSaveResult saveUserPreset (const juce::String& name, juce::String& savedId, juce::File& savedFile);
    PresetSaveResult preparePresetTarget (const juce::File& target) const;
    PresetSaveResult writePresetFile (const juce::File& target);
    bool deleteUserPreset (const juce::String& id);

    // Runs the factory installation when no instance in this process has.
    void installFactoryPresets();

    const juce::File& getRootFolder() const noexcept { return rootFolder; }
    juce::File getFactoryFolder() const { return rootFolder.getChildFile (PresetFolders::factory); }
    juce::File getUserFolder() const { return rootFolder.getChildFile (PresetFolders::user); }

    // Judges a preset's USER_CABS content during validation; without it only
    // the number of USER_CABS elements is checked.
    UserCabsXmlCheck userCabsCheck = nullptr;

    // Called after a preset was applied by loadPresetFile (the processor
    // captures a new baseline for the active slot here).
    std::function<void (const juce::File&)> onPresetApplied;

private:
    bool applyPresetXml (const juce::XmlElement& xml, const juce::File& file);
    // What applyPresetXml's checks accept, for the reader.
    StateXml::ReadingChecks readingChecks() const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::File rootFolder;
    juce::String folderName;
    juce::StringArray legacyIds;
    StateXml::KnownParameterIds knownIds;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

// The folder the presets live in: the manager's root when it exists, else
// the folder of its default preset; empty without a manager.
juce::File findPresetsRoot (const PresetManager* manager);

// Every preset the manager's folders and the older roots hold, as ids
// ("Factory/Default", "User/Mine"), each once, in natural order ignoring
// case: what the preset browser lists.
juce::StringArray listPresetIds (const PresetManager& manager);
