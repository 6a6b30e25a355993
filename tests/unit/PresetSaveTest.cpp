/*
 * Tests how user presets are named, saved, listed, loaded and deleted. Each test runs in a fresh
 * presets tree under a temporary HOME. The PresetSave fixture puts one manager on its own store
 * and wraps saveUserPreset so that stale output values show whether a call overwrote them. It also
 * reads back both the User folder's real entries and the ids the manager lists. Failures that need
 * a read-only folder, a file-size limit or a killed process run the save in a forked child. The
 * child's result code becomes its exit code, and the parent then checks what is left on disk.
 */
#include "content/PresetFiles.h"

#include "PresetTestSupport.h"

#include <csignal>
#include <string>

#include <sys/resource.h>

namespace
{
using namespace testing_support;

class PresetSave : public PresetTest
{
protected:
    // store is declared before manager, so it is already constructed when makeManager receives it
    // here.
    PresetSave() : manager (makeManager (store)) {}

    juce::File userFile (const char* name) const { return root.getChildFile ("User").getChildFile (name); }

    juce::StringArray userFolderEntries() const
    {
        juce::StringArray names;
        for (const auto& f : root.getChildFile ("User").findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // The sort is case-sensitive, so comparisons do not depend on directory order; a leftover
        // starting with '.' sorts before "Mine.kex".
        names.sort (false);
        return names;
    }

    // The user presets of the list the preset browser shows.
    juce::StringArray userIds() const
    {
        juce::StringArray ids;
        // Only ids with the exact "User/" prefix are kept, so factory presets never enter the
        // comparisons.
        for (const auto& id : listPresetIds (*manager))
            if (id.startsWith ("User/"))
                ids.add (id);
        return ids;
    }

    PresetSaveResult save (const juce::String& name)
    {
        // Both outputs are set to non-empty values first, so a refused save is seen to clear them
        // rather than leave them as they were.
        savedId = "stale";
        savedFile = root;
        return manager->saveUserPreset (name, savedId, savedFile);
    }

    // Saves "Mine" over an existing preset in a child process that sets
    // itself up first; returns how the child ended.
    ChildOutcome saveMineInChild (const std::function<void()>& childSetUp, bool dropPrivileges)
    {
        // childSetUp runs inside the forked child, so any limit or signal setting it makes never
        // reaches the test process. Only the save's code survives, as the exit status.
        return runInChild ([this, childSetUp] {
            childSetUp();
            juce::String id;
            juce::File file;
            return manager->saveUserPreset ("Mine", id, file).code;
        }, dropPrivileges);
    }

    // A file-size limit for the child: writes beyond it fail (or, with the
    // signal left at its default, end the process).
    static void limitFileSize (rlim_t bytes, bool survive)
    {
        // Core dumps are switched off, so a child killed by SIGXFSZ (whose default action dumps
        // core) leaves no core file behind.
        const rlimit noCore { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &noCore);
        // With SIGXFSZ ignored, a write past the limit fails with an error the save code can
        // notice, instead of killing the process.
        if (survive)
            std::signal (SIGXFSZ, SIG_IGN);
        // Soft and hard limits are equal, so the child cannot raise the soft one again.
        const rlimit limit { bytes, bytes };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    StoreHost store;
    std::unique_ptr<PresetManager> manager;
    juce::String savedId;
    juce::File savedFile;
    // Every failure test compares this text byte for byte afterwards, to prove the old preset was
    // never touched.
    const juce::String oldPreset { "<tramloParams><PARAM id=\"push\" value=\"1\"/></tramloParams>" };
};

void expectResult (const PresetSaveResult& result, int code, const char* message)
{
    // A success is code 0 with an empty message; a failure must match both the code and the exact
    // text.
    EXPECT_EQ (result.code, code);
    EXPECT_EQ (result.message, juce::String (message));
}
} // namespace

TEST (PresetNaming, SanitisePresetNameCleansIntoPortableFileNames)
{
    // Rows on length show a 64-character cap, followed by trimming. With 70 'b's, 64 remain. With
    // 63 'a's plus " bbbbbb", the cut at 64 leaves a trailing space, which is then trimmed off.
    // The UTF-8 row keeps four characters plus 60 'x' (64 in all), so the cap counts characters,
    // not bytes. Reserved device names, in any case and with any extension, clean to empty. COM0,
    // LPT10 and "console" are kept.
    const std::string a63 (63, 'a');
    struct Row { juce::String name; juce::String expected; };
    const Row rows[] = {
        { "  My   Tone.kex  ", "My Tone" },
        { "x.kex.kex", "x" },
        { "x.KEX .kex", "x" },
        { "a.kex.", "a" },
        { "a/b:c\\d", "a b c d" },
        { "tab\there\r\nnew", "tab here new" },
        { "q\"*<>?|z", "q z" },
        { "???", "" },
        { "...", "" },
        { " . ", "" },
        { "", "" },
        { ".kex", "" },
        { juce::String (std::string (70, 'b')), juce::String (std::string (64, 'b')) },
        { juce::String (a63 + " bbbbbb"), juce::String (a63) },
        { juce::String (a63 + ".bbbbbb"), juce::String (a63) },
        { juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 ") + juce::String (std::string (70, 'x')),
          juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 ") + juce::String (std::string (60, 'x')) },
        { "con", "" },
        { "Con.settings", "" },
        { "LPT3", "" },
        { "com7.x", "" },
        { "nul.kex", "" },
        { "COM0", "COM0" },
        { "LPT10", "LPT10" },
        { "console", "console" },
        { "a..b", "a..b" },
        { "Chicken Pickin'", "Chicken Pickin'" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (sanitisePresetName (row.name), row.expected) << row.name;
}

TEST_F (PresetSave, SavedPresetLoadsInAnotherInstanceAndASecondSaveReplacesIt)
{
    store.setPlain ("push", 33.0f);
    store.setPlain ("cab1Vol", -12.5f);
    store.setPlain ("bypassOn", 1.0f);
    store.apvts.state.setProperty ("isStateA", true, nullptr);
    store.apvts.state.setProperty ("cabUserBaseline", "x", nullptr);
    // The hook adds a child to the tree being written, so the file must contain it while the live
    // state stays as it was.
    manager->onBeforeSave = [] (juce::ValueTree& state) { state.appendChild (juce::ValueTree ("USER_CABS"), nullptr); };

    expectResult (save ("  My   Tone.kex "), 0, "");
    EXPECT_EQ (savedId, "User/My Tone");
    EXPECT_EQ (savedFile, userFile ("My Tone.kex"));
    EXPECT_EQ (manager->userPresetFile ("My Tone.kex"), savedFile);
    EXPECT_EQ (userFolderEntries(), juce::StringArray { "My Tone.kex" });

    const auto text = savedFile.loadFileAsString();
    // The file starts with the XML declaration and CRLF line breaks, followed by the parameter
    // root element.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<tramloParams>\r\n  <PARAM "));
    EXPECT_TRUE (text.contains ("<USER_CABS/>"));
    // These two properties are set on the live state but must stay out of the file.
    EXPECT_FALSE (text.contains ("isStateA") || text.contains ("cabUserBaseline"));

    StoreHost other;
    auto otherManager = makeManager (other);
    // bypassOn was saved as 1 but stays 0 in the other instance after loading, so a preset load
    // does not change it.
    other.setPlain ("bypassOn", 0.0f);
    ASSERT_TRUE (otherManager->loadPresetFile (otherManager->findPresetFile (savedId)));
    EXPECT_FLOAT_EQ (other.plain ("push"), 33.0f);
    EXPECT_FLOAT_EQ (other.plain ("cab1Vol"), -12.5f);
    EXPECT_FLOAT_EQ (other.plain ("bypassOn"), 0.0f);

    store.setPlain ("push", 44.0f);
    // The same name without the messy spacing reaches the same file, which is replaced in place,
    // not duplicated.
    expectResult (save ("My Tone"), 0, "");
    EXPECT_EQ (userFolderEntries(), juce::StringArray { "My Tone.kex" });
    ASSERT_TRUE (otherManager->loadPresetFile (savedFile));
    EXPECT_FLOAT_EQ (other.plain ("push"), 44.0f);
}

TEST_F (PresetSave, NamesThatCleanToNothingOrEscapeAreRefused)
{
    // Each of these names sanitises to empty, so the save is refused before anything touches the
    // disk.
    for (const char* name : { "???", "...", " . ", "con", "LPT3" })
    {
        expectResult (save (name), 1, "Preset name cannot be empty.");
        EXPECT_TRUE (savedId.isEmpty());
        EXPECT_EQ (savedFile, juce::File());
    }

    // "a..b" survives sanitising but is refused as a path, and the folder stays empty.
    expectResult (save ("a..b"), 1, "Invalid user preset path.");
    EXPECT_TRUE (savedId.isEmpty());
    EXPECT_TRUE (userFolderEntries().isEmpty());
}

TEST_F (PresetSave, FileWhereTheUserFolderMustBeGivesCode2)
{
    const auto userFolder = root.getChildFile ("User");
    // A plain file now stands where the User folder must be created; the refused save must leave
    // its contents alone.
    ASSERT_TRUE (userFolder.deleteRecursively());
    write (userFolder, "not a folder");

    expectResult (save ("Mine"), 2, "Failed to create preset parent directory.");
    EXPECT_EQ (read (userFolder), "not a folder");
}

TEST_F (PresetSave, FolderWhereThePresetMustBeGivesCode6AndStaysIntact)
{
    // A directory named like the target preset file. The save must fail at the rename step and
    // keep the directory's contents.
    write (userFile ("Mine.kex/inside.txt"), "kept");

    expectResult (save ("Mine"), 6, "Failed to replace preset target with temporary file.");
    EXPECT_EQ (read (userFile ("Mine.kex/inside.txt")), "kept");
    EXPECT_EQ (userFolderEntries(), juce::StringArray { "Mine.kex" });
}

TEST_F (PresetSave, ReadOnlyFoldersGiveCodes3And4AndLeaveTheOldPreset)
{
    // As root, the child drops its privileges and is then neither the owner
    // of the user folder nor allowed to write it; as anyone else the folder's
    // own mode bars the writes.
    const auto userFolder = root.getChildFile ("User");
    const auto mine = userFile ("Mine.kex");
    const auto lockUserFolder = [&] (bool locked) {
        // 0555 makes the folder read and traverse only; 0755 restores write access for the owner.
        std::filesystem::permissions (userFolder.getFullPathName().toStdString(), std::filesystem::perms (locked ? 0555 : 0755));
    };

    // No write access to the folder for a new preset.
    lockUserFolder (true);
    auto outcome = saveMineInChild ([] {}, canDropPrivileges());
    // The folder is unlocked before any check, so the rest of the test and the HOME cleanup can
    // write it again.
    lockUserFolder (false);
    EXPECT_TRUE (outcome.exited);
    EXPECT_EQ (outcome.exitCode, 3);
    EXPECT_TRUE (userFolderEntries().isEmpty());

    // The preset itself may be written but its folder may not: the temporary
    // file beside it cannot be made.
    write (mine, oldPreset);
    if (canDropPrivileges())
    {
        // The preset is handed to the unprivileged user the child becomes, so the file itself is
        // writable and only the locked folder blocks the temporary file.
        ASSERT_EQ (::chown (mine.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }
    lockUserFolder (true);
    outcome = saveMineInChild ([] {}, canDropPrivileges());
    lockUserFolder (false);
    EXPECT_TRUE (outcome.exited);
    EXPECT_EQ (outcome.exitCode, 4);
    EXPECT_EQ (read (mine), oldPreset);
    EXPECT_EQ (userFolderEntries(), juce::StringArray { "Mine.kex" });

    // And the old preset itself read-only.
    lockUserFolder (true);
    // Here both the folder and the preset itself are unwritable, and the expected code is 3, the
    // same as for a new preset.
    mine.setReadOnly (true);
    outcome = saveMineInChild ([] {}, canDropPrivileges());
    lockUserFolder (false);
    EXPECT_EQ (outcome.exitCode, 3);
    EXPECT_EQ (read (mine), oldPreset);
}

TEST_F (PresetSave, FailedOrInterruptedWriteNeverLeavesAHalfFileUnderThePresetsName)
{
    const auto mine = userFile ("Mine.kex");
    write (mine, oldPreset);

    // The disk takes only the first 100 bytes: the short write is noticed
    // and the temporary file removed.
    auto outcome = saveMineInChild ([] { limitFileSize (100, true); }, false);
    EXPECT_TRUE (outcome.exited);
    EXPECT_EQ (outcome.exitCode, 5);
    EXPECT_EQ (read (mine), oldPreset);
    EXPECT_EQ (userFolderEntries(), juce::StringArray { "Mine.kex" });

    // The process dies in the middle of the write.
    outcome = saveMineInChild ([] { limitFileSize (0, false); }, false);
    EXPECT_FALSE (outcome.exited);
    EXPECT_EQ (outcome.signal, SIGXFSZ);
    EXPECT_EQ (read (mine), oldPreset);

    // What was left behind is not a preset of any name: the list shows the
    // preset alone, and the next save works.
    const auto entries = userFolderEntries();
    ASSERT_EQ (entries.size(), 2);
    // The leftover name starts with '.', so after the case-sensitive sort it comes before
    // "Mine.kex".
    EXPECT_TRUE (entries[0].startsWith (".Mine.kex.") && entries[0].endsWith (".partial")) << entries[0];
    EXPECT_EQ (userIds(), juce::StringArray { "User/Mine" });
    // The leftover from the killed child neither appears in the list nor blocks a later save under
    // the same name.
    expectResult (save ("Mine"), 0, "");
    EXPECT_TRUE (manager->loadPresetFile (mine));
}

TEST_F (PresetSave, EveryNameThatSavesIsListedAndLoads)
{
    // Names a user may well type that look like what a framework temporary
    // file or a hidden file is called.
    const juce::StringArray names { "Riff_temp120", "Warm_temp1a2b3c4d", ".hidden", ".Warm_temp99", "Take 2.partial", "Mine" };
    for (const auto& name : names)
    {
        // Each name saves a different push value (its index times ten, so "Take 2.partial" saves
        // 40), so each load proves which file it read.
        store.setPlain ("push", (float) (names.indexOf (name) * 10));
        expectResult (save (name), 0, "");
        EXPECT_EQ (savedId, "User/" + name);
    }

    juce::StringArray expected;
    for (const auto& name : names)
        expected.add ("User/" + name);
    expected.sort (true);
    auto listed = userIds();
    listed.sort (true);
    EXPECT_EQ (listed, expected);

    for (const auto& name : names)
    {
        StoreHost other;
        auto otherManager = makeManager (other);
        // Each name is loaded in a new instance that finds the file only by id.
        ASSERT_TRUE (otherManager->loadPresetFile (otherManager->findPresetFile ("User/" + name))) << name;
        EXPECT_FLOAT_EQ (other.plain ("push"), (float) (names.indexOf (name) * 10)) << name;
    }
}

TEST_F (PresetSave, DeleteRemovesOnlyExistingUserPresets)
{
    expectResult (save ("Mine"), 0, "");
    write (userFile ("Dir.kex/inside.txt"), "kept");
    const auto factoryDefault = root.getChildFile ("Factory/Default.kex");

    struct Row { const char* id; bool deleted; };
    // Only an exact "User/" id naming an existing file deletes anything. Factory ids, path escapes
    // with either separator, bare names, a lower-case prefix, a missing preset and a directory are
    // all refused. The repeated "User/Mine" fails because the first call removed it.
    const Row rows[] = {
        { "Factory/Default", false },
        { "User/../Factory/Default", false },
        { "User/..\\Factory\\Default", false },
        { "Default", false },
        { "Mine", false },
        { "user/Mine", false },
        { "User/Missing", false },
        { "User/Dir", false },
        { "User/Mine", true },
        { "User/Mine", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ (manager->deleteUserPreset (row.id), row.deleted) << row.id;

    EXPECT_TRUE (factoryDefault.existsAsFile());
    EXPECT_FALSE (userFile ("Mine.kex").exists());
    // The directory that only looks like a preset keeps its contents.
    EXPECT_EQ (read (userFile ("Dir.kex/inside.txt")), "kept");
}
