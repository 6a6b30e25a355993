/*
 * Loads, saves, finds and deletes the preset files of one parameter store, below the per-user
 * company folder and the given folder name. The constructor prepares the root, factory and user
 * folders, copies presets from the older roots, installs the factory presets once per process and
 * syncs the shipped content. Loading parses a file or bytes into XML, checks it against the store,
 * lets the user-cab callback accept the tree, then sets each parameter while keeping the bypass
 * switch as it is. Saving writes a copy of the store through a temporary file and reports each
 * failure as a numbered code with a message.
 */
#include "PresetManager.h"

#include "EmbeddedResources.h"
#include "UserCabsState.h"

namespace
{
constexpr const char* bypassId = "bypassOn";
constexpr std::size_t presetBufferBytes = 32768;

const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

juce::String withPresetExtension (const juce::String& name) { return name + PresetFolders::extension; }

// A relative path that climbs out, such as "../x.kex", or an empty one (which names folder itself)
// gives the default File; callers compare with juce::File() to spot the refusal.
juce::File childInside (const juce::File& folder, const juce::String& relativePath)
{
    const auto file = folder.getChildFile (relativePath);
    return file.isAChildOf (folder) ? file : juce::File();
}

// Trimmed, '/' separators, without the extension and without leading '/'.
juce::String normalisePresetId (const juce::String& id)
{
    // Only one extension is cut: " User\Mine.KEX " gives "User/Mine", while "a.kex.kex" gives
    // "a.kex".
    auto s = id.trim().replaceCharacter ('\\', '/');
    if (s.endsWithIgnoreCase (PresetFolders::extension))
        s = s.dropLastCharacters (4).trim();
    while (s.startsWithChar ('/'))
        s = s.substring (1);
    return s;
}

// An id that cannot name anything outside the folder it is looked up in:
// not empty, no "..", no drive, and no leading '~' (which the framework reads
// as a home folder).
bool isAcceptablePresetId (const juce::String& s)
{
    return s.isNotEmpty() && ! s.contains ("..") && ! s.containsChar (':') && ! s.startsWithChar ('~');
}

// Success is a default PresetSaveResult ({}); callers treat any code other than 0 as a failure.
PresetSaveResult failure (int code, const char* message) { return { code, message }; }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& store,
                              const juce::String& folder,
                              const juce::StringArray& legacyParamIds)
    : apvts (store),
      rootFolder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile (PresetFolders::company)
                      .getChildFile (folder)
                      .getChildFile (PresetFolders::presets)),
      folderName (folder),
      legacyIds (legacyParamIds),
      knownIds (StateXml::KnownParameterIds::of (store, legacyParamIds))
{
    // The root must exist before the factory folder is made, because makeShippedContentFolder
    // makes the factory folder only inside an existing parent; results are ignored here and caught
    // by the later checks.
    rootFolder.createDirectory();
    makeShippedContentFolder (getFactoryFolder(), rootFolder);
    getUserFolder().createDirectory();

    // Existing files in the current user folder are never replaced, so building a second manager
    // copies nothing twice.
    for (const auto& legacyRoot : legacyPresetRoots())
        migrateLegacyUserPresets (legacyRoot.getChildFile (PresetFolders::user), getUserFolder());

    installFactoryPresets();
    syncShippedPresets (rootFolder, shippedPresetFiles());
}

void PresetManager::installFactoryPresets()
{
    // Only the first caller in the process flips the flag and goes on; a later failure below is
    // not retried by later instances.
    bool expected = false;
    if (! factoryPresetsInstalled.compare_exchange_strong (expected, true))
        return;

    // Only into a factory folder that, links resolved, lies outside the user folder.
    const auto factoryFolder = getFactoryFolder();
    if (! makeShippedContentFolder (factoryFolder, rootFolder))
        return;

    // "Default.kex" is always tried even without a matching embedded file; it is overwritten on
    // every install, while any other name is written only when missing.
    juce::StringArray names { "Default.kex" };
    for (int i = 0; i < resources::count(); ++i)
    {
        const auto original = juce::String::fromUTF8 (resources::originalFilenameAt (i));
        if (original.endsWithIgnoreCase (PresetFolders::extension))
            names.addIfNotAlreadyThere (original.fromLastOccurrenceOf ("\\", false, false));
    }

    for (const auto& name : names)
    {
        const auto target = factoryFolder.getChildFile (name);
        const bool overwrite = name.equalsIgnoreCase ("Default.kex");
        // The resource is looked up by key, first with the folder prefix ("Factory/Default.kex"
        // gives "Factory_Default_kex"), then by the bare name ("Default_kex").
        if (! writeFactoryPresetFile (juce::String (PresetFolders::factory) + "/" + name, target, overwrite))
            writeFactoryPresetFile (name, target, overwrite);
    }
}

juce::File PresetManager::findPresetFile (const juce::String& idOrName) const
{
    const auto s = normalisePresetId (idOrName);
    if (! isAcceptablePresetId (s))
        return {};

    const auto fileName = withPresetExtension (s);

    // The older layouts are searched only outside the current presets root,
    // which lies below one of them.
    const auto legacyCandidate = [this, &fileName] (const juce::File& folder) {
        const auto file = childInside (folder, fileName);
        // The current root lies below the per-user older root, so a file found there through the
        // older layout would be a current preset seen twice; it is dropped.
        return file.isAChildOf (rootFolder) ? juce::File() : file;
    };

    if (! s.containsChar ('/'))
    {
        // A bare name is looked for in the user folder, the root, then each older root's User
        // folder and the older root itself; the first existing file wins.
        juce::Array<juce::File> candidates { childInside (getUserFolder(), fileName), childInside (rootFolder, fileName) };
        for (const auto& legacyRoot : legacyPresetRoots())
        {
            candidates.add (legacyCandidate (legacyRoot.getChildFile (PresetFolders::user)));
            candidates.add (legacyCandidate (legacyRoot));
        }

        for (const auto& candidate : candidates)
            if (candidate != juce::File() && candidate.existsAsFile())
                return candidate;

        // When nothing exists, the path in the root is still returned so callers get a file they
        // can test or create.
        return childInside (rootFolder, fileName);
    }

    const auto file = childInside (rootFolder, fileName);
    // An id that climbs out of the root gives the default File at once, without searching the
    // older roots.
    if (file == juce::File() || file.existsAsFile())
        return file;

    for (const auto& legacyRoot : legacyPresetRoots())
    {
        const auto candidate = legacyCandidate (legacyRoot);
        if (candidate != juce::File() && candidate.existsAsFile())
            return candidate;
    }

    return file;
}

bool PresetManager::loadPresetFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    const auto xml = readPresetXml (file, readingChecks());
    return xml != nullptr && applyPresetXml (*xml, file);
}

bool PresetManager::loadPresetData (const void* data, std::size_t size)
{
    const auto xml = parsePresetXml (data, size, readingChecks());
    return xml != nullptr && applyPresetXml (*xml, {});
}

StateXml::ReadingChecks PresetManager::readingChecks() const
{
    // validateStateXml follows with the store's ids and the legacy ids; the
    // user-cab counts are the reader's only when the program's own user-cab
    // check follows.
    return { &knownIds, userCabsCheck == &isValidUserCabsXml };
}

bool PresetManager::applyPresetXml (const juce::XmlElement& xml, const juce::File& file)
{
    if (! validateStateXml (xml, apvts, legacyIds, {}, {}, userCabsCheck))
        return false;

    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid())
        return false;

    // Dropped so the tree handed on never carries this property from a preset file.
    tree.removeProperty ("isStateA", nullptr);

    if (! completeParamList (tree, apvts, { bypassId }))
        return false;

    // The user-cab state is handed over first: a refusal leaves every
    // parameter as it was.
    if (onApplyUserCabs != nullptr && ! onApplyUserCabs (tree))
        return false;

    // A preset never changes the bypass switch.
    double bypass = 0.0;
    // The current real value of bypass is read and written into the tree, so neither the
    // per-parameter path nor the whole-state path changes it.
    if (auto* bypassParameter = apvts.getParameter (bypassId))
        bypass = bypassParameter->convertFrom0to1 (bypassParameter->getValue());
    setParamValue (tree, bypassId, bypass);

    // When no parameter element set a value, the whole tree replaces the store's state instead.
    if (! applyParameterValues (tree))
    {
        setParamValue (tree, bypassId, bypass);
        apvts.replaceState (tree);
    }

    // Bytes loaded through loadPresetData report an empty File here.
    if (onPresetApplied != nullptr)
        onPresetApplied (file);
    return true;
}

bool PresetManager::applyParameterValues (const juce::ValueTree& tree)
{
    juce::Array<juce::ValueTree> params;
    collectParamElements (tree, params);

    bool anySet = false;
    for (const auto& param : params)
    {
        const auto id = param[idProperty].toString().trim();
        // Elements with no id, the bypass id, an id the store lacks or an empty value are skipped
        // and do not count towards the result.
        if (id.isEmpty() || id == bypassId)
            continue;

        auto* parameter = apvts.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto text = param[valueProperty].toString().trim();
        if (text.isEmpty())
            continue;

        // Text that is not a number reads as 0, and the value is snapped and clamped into the
        // range: "12.7" for a 0 to 10 range with step 1 gives 13, then 10.
        const auto value = parameter->getNormalisableRange().snapToLegalValue ((float) text.getDoubleValue());
        // setValueNotifyingHost takes the normalised 0 to 1 value, hence the conversion.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        anySet = true;
    }
    return anySet;
}

juce::File PresetManager::userPresetFile (const juce::String& name) const
{
    const auto clean = sanitisePresetName (name);
    // A name that cleans to nothing gives the default File.
    return clean.isEmpty() ? juce::File() : getUserFolder().getChildFile (withPresetExtension (clean));
}

juce::File PresetManager::resolvePresetFile (const juce::String& id) const
{
    const auto s = normalisePresetId (id);
    if (! isAcceptablePresetId (s))
        return {};

    // Only ids under Factory/ or User/ (case ignored) resolve; "User/Mine" gives
    // root/User/Mine.kex, while a bare "Mine" gives the default File.
    if (! s.startsWithIgnoreCase (juce::String (PresetFolders::factory) + "/")
        && ! s.startsWithIgnoreCase (juce::String (PresetFolders::user) + "/"))
        return {};

    return childInside (rootFolder, withPresetExtension (s));
}

PresetSaveResult PresetManager::saveUserPreset (const juce::String& name, juce::String& savedId, juce::File& savedFile)
{
    // Cleared first so both stay empty on every failure.
    savedId = {};
    savedFile = juce::File();

    const auto clean = sanitisePresetName (name);
    if (clean.isEmpty())
        return failure (1, "Preset name cannot be empty.");

    // The name is cleaned before it becomes an id, so "Mine.kex" is saved as "User/Mine".
    const auto id = juce::String (PresetFolders::user) + "/" + clean;
    const auto target = resolvePresetFile (id);
    if (target == juce::File())
        return failure (1, "Invalid user preset path.");

    const auto result = writePresetFile (target);
    if (result.code != 0)
        return result;

    if (! target.existsAsFile() || target.getSize() <= 0)
        return failure (6, "We couldn't save your preset. Please try again.");

    savedId = id;
    savedFile = target;
    return {};
}

PresetSaveResult PresetManager::preparePresetTarget (const juce::File& target) const
{
    const auto parent = target.getParentDirectory();
    if (! parent.isDirectory() && ! parent.createDirectory().wasOk())
        return failure (2, "Failed to create preset parent directory.");

    // An existing file must itself be writable; otherwise the parent must be, since the file will
    // be created there.
    const auto& checked = target.existsAsFile() ? target : parent;
    if (! checked.hasWriteAccess())
        return failure (3, "Write access denied for preset target.");

    return {};
}

PresetSaveResult PresetManager::writePresetFile (const juce::File& target)
{
    const auto prepared = preparePresetTarget (target);
    if (prepared.code != 0)
        return prepared;

    auto state = apvts.copyState();
    // The callback gets the copy only; the two properties are removed after it, so the callback
    // cannot put them back into the file.
    if (onBeforeSave != nullptr)
        onBeforeSave (state);

    state.removeProperty ("cabUserBaseline", nullptr);
    state.removeProperty ("isStateA", nullptr);

    const auto xml = state.createXml();
    if (xml == nullptr)
        return failure (7, "Could not serialise preset state.");

    juce::MemoryOutputStream text;
    xml->writeTo (text);

    // Each outcome of the temporary write maps to its own code: 4 for open, 5 for write, 6 for
    // replace, the last code also used for a file missing after the commit.
    switch (writeThroughTemporaryFile (target, text.getData(), text.getDataSize(), presetBufferBytes))
    {
        case TemporaryWrite::openFailed: return failure (4, "Failed to open temporary preset file.");
        case TemporaryWrite::writeFailed: return failure (5, "Failed while writing temporary preset file.");
        case TemporaryWrite::replaceFailed: return failure (6, "Failed to replace preset target with temporary file.");
        case TemporaryWrite::written: break;
    }

    if (! target.existsAsFile() || target.getSize() <= 0)
        return failure (6, "Preset file missing after commit.");

    return {};
}

bool PresetManager::deleteUserPreset (const juce::String& id)
{
    // The prefix is tested on the raw trimmed id, so "/User/x" is refused here although
    // normalising would strip the slash.
    if (! id.trim().startsWithIgnoreCase (juce::String (PresetFolders::user) + "/"))
        return false;

    const auto file = resolvePresetFile (id);
    // Resolving also accepts Factory/ ids, so the file must also lie inside the user folder.
    if (file == juce::File() || ! file.isAChildOf (getUserFolder()))
        return false;

    return file.existsAsFile() && file.deleteFile();
}

juce::File findPresetsRoot (const PresetManager* manager)
{
    if (manager == nullptr)
        return {};
    const auto& root = manager->getRootFolder();
    if (root.getFullPathName().isNotEmpty() && root.isDirectory())
        return root;
    // When the root is not a directory, the folder of the Factory/Default file that findPresetFile
    // gives is used; if no such file exists anywhere, that is root/Factory even though it is
    // missing.
    const auto file = manager->findPresetFile ("Factory/Default");
    return file == juce::File() ? juce::File() : file.getParentDirectory();
}

juce::StringArray listPresetIds (const PresetManager& manager)
{
    // An empty File from findPresetsRoot still lists the presets of the older roots, because only
    // the presets-root scan returns early.
    return listPresetIds (findPresetsRoot (&manager));
}
