/*
 * Checks what a preset manager does to a temporary presets root when it is created. Each `start()`
 * builds a fresh store and manager, so one call plays the part of one launch. The tests then look
 * only at the files on disk and at `shippedPresetsSyncFailed`. A launch installs the embedded
 * factory presets under Factory, leaves User alone and rewrites a manifest of shipped paths. It
 * also deletes Factory files that an earlier manifest listed but the resources no longer hold.
 * Link cases check that no delete or write ever reaches a user's file. A failed sync keeps the old
 * manifest and raises the flag until a later clean start.
 */
#include "content/EmbeddedResources.h"
#include "content/PresetFiles.h"

#include "PresetTestSupport.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace testing_support;

// The embedded factory presets, in the order of the resource table (which
// lists them in natural order).
juce::StringArray factoryNames()
{
    // Walks the whole resource table but keeps only entries whose original filename ends in
    // ".kex", cutting those four characters off, so "Lead Me On.kex" gives "Lead Me On" and any
    // other resource is skipped.
    juce::StringArray names;
    for (int i = 0; i < resources::count(); ++i)
    {
        const auto file = juce::String::fromUTF8 (resources::originalFilenameAt (i));
        if (file.endsWith (".kex"))
            names.add (file.dropLastCharacters (4));
    }
    return names;
}

// Builds one "Factory/<name>.kex" line per factory preset, each ending in "\n" including the last,
// so two presets A and B give "Factory/A.kex\nFactory/B.kex\n"; the tests compare whole bytes, so
// order and line endings must match what the manager writes.
juce::String expectedManifest()
{
    juce::String text;
    for (const auto& name : factoryNames())
        text << "Factory/" << name << ".kex\n";
    return text;
}

// Looks up the embedded bytes by the name plus ".kex" and compares the file with them byte for
// byte, so a file that merely exists does not pass.
bool holdsEmbeddedPreset (const juce::File& file, const juce::String& name)
{
    const auto data = resources::byOriginalFilename ((name + ".kex").toRawUTF8());
    return fileHasContent (file, data.data, (std::size_t) data.size);
}

class PresetFolderStart : public PresetTest
{
protected:
    // The tests write this file by hand to stand for what a previous launch left behind.
    juce::File manifest() const { return root.getChildFile (".Kestrix-shipped-presets-v1.txt"); }

    // The manager is dropped at the end of the call, so nothing but the files and the process-wide
    // flags carries over to the next `start()`.
    void start()
    {
        StoreHost store;
        makeManager (store);
    }
};
} // namespace

// A start into an empty root must create both folders and fill Factory with exactly the embedded
// presets.
TEST_F (PresetFolderStart, CleanStartInstallsEveryFactoryPresetAndListsThemInTheManifest)
{
    start();

    EXPECT_TRUE (root.getChildFile ("Factory").isDirectory());
    EXPECT_TRUE (root.getChildFile ("User").isDirectory());
    // ASSERT rather than EXPECT stops the test when the count changes, since the file count below
    // is compared against the same number.
    ASSERT_EQ (factoryNames().size(), 31);
    // Counting only files also catches a stray extra file written next to the presets.
    EXPECT_EQ (root.getChildFile ("Factory").getNumberOfChildFiles (juce::File::findFiles), 31);
    for (const auto& name : factoryNames())
        EXPECT_TRUE (holdsEmbeddedPreset (root.getChildFile ("Factory").getChildFile (name + ".kex"), name)) << name;

    EXPECT_EQ (read (manifest()), expectedManifest());
    EXPECT_FALSE (shippedPresetsSyncFailed.load());
}

TEST_F (PresetFolderStart, EditedFactoryPresetIsRestoredAndUserPresetsAreLeftAlone)
{
    start();
    const auto leadMeOn = root.getChildFile ("Factory/Lead Me On.kex");
    const auto defaultPreset = root.getChildFile ("Factory/Default.kex");
    // One factory preset gets foreign bytes and another is deleted, while a User preset of the
    // same name and a nested one are planted to show that restoring Factory never touches User.
    write (leadMeOn, "<tramloParams/>");
    defaultPreset.deleteFile();
    write (root.getChildFile ("User/Lead Me On.kex"), "mine");
    write (root.getChildFile ("User/Rock/Riff.kex"), "riff");

    start();

    EXPECT_TRUE (holdsEmbeddedPreset (leadMeOn, "Lead Me On"));
    EXPECT_TRUE (holdsEmbeddedPreset (defaultPreset, "Default"));
    EXPECT_EQ (read (root.getChildFile ("User/Lead Me On.kex")), "mine");
    EXPECT_EQ (read (root.getChildFile ("User/Rock/Riff.kex")), "riff");
    // The count is not recursive: it finds "Lead Me On.kex" and the "Rock" folder, giving 2, so
    // any file the start added directly under User would raise it.
    EXPECT_EQ (root.getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_FALSE (shippedPresetsSyncFailed.load());
}

TEST_F (PresetFolderStart, ManifestDeletesOnlyFactoryFilesNoLongerShipped)
{
    start();

    // Files that a careless reading of the manifest lines below could reach.
    const juce::File survivors[] = {
        root.getChildFile ("User/Mine.kex"),
        root.getChildFile ("Factory/Own.kex"),
        root.getParentDirectory().getChildFile ("x.kex"),
        root.getChildFile ("C:/x.kex"),
        home.folder().getChildFile ("Mine.kex"),
        root.getChildFile ("Factory/Sub/Keep.kex"),
    };
    for (const auto& file : survivors)
        write (file, "keep");

    const auto stale = root.getChildFile ("Factory/Old Preset.kex");
    write (stale, "old");
    // The stale entry ends in "\r\n" and must still match "Factory/Old Preset.kex". Every other
    // added line must be refused, and the trailing blank line ignored.
    write (manifest(), expectedManifest() + "Factory/Old Preset.kex\r\n"
                           "User/Mine.kex\n./User/Mine.kex\n/User/Mine.kex\nuser/Mine.kex\n"
                           "Factory/../User/Mine.kex\nFactory/./../User/Mine.kex\n~/Mine.kex\n"
                           "../x.kex\nC:/x.kex\nC:\\x.kex\nFactory/\nFactory/Sub/../Own.kex\n\n");

    start();

    EXPECT_FALSE (stale.exists());
    for (const auto& file : survivors)
        EXPECT_EQ (read (file), "keep") << file.getFullPathName();
    // After the sync the manifest holds the shipped list only, so the refused lines are not
    // carried forward.
    EXPECT_EQ (read (manifest()), expectedManifest());
    EXPECT_FALSE (shippedPresetsSyncFailed.load());
}

TEST_F (PresetFolderStart, LinksInTheFactoryFolderNeverLeadADeleteOutOfIt)
{
    namespace fs = std::filesystem;
    // `std::filesystem` is used here to create the symbolic links the cases need.
    const fs::path factory (root.getChildFile ("Factory").getFullPathName().toStdString());
    const auto mine = root.getChildFile ("User/Mine.kex");

    // Each case links from the factory folder to the user preset Mine and
    // names a file through the link in the manifest. When the factory folder
    // itself leads into the user folder nothing is written there either: the
    // sync fails and the manifest stays as it was.
    struct Case
    {
        const char* name;
        std::function<void()> link;
        const char* manifestLine;
        bool syncFails;
    };
    const Case cases[] = {
        { "a folder link to the user folder", [&] { fs::create_directory_symlink ("../User", factory / "evil"); },
          "Factory/evil/Mine.kex", false },
        { "a preset that links to a user preset", [&] { fs::create_symlink ("../User/Mine.kex", factory / "x.kex"); },
          "Factory/x.kex", false },
        { "the factory folder itself a link to the user folder",
          [&] { fs::remove_all (factory); fs::create_directory_symlink ("User", factory); }, "Factory/Mine.kex", true },
    };

    // Every case begins from an empty root, because the end of the loop removes the whole tree and
    // `start()` rebuilds it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        start();
        write (mine, "mine");
        c.link();
        // The manifest of the pretend previous launch is the shipped list plus one line that names
        // a file through the link.
        const auto previous = expectedManifest() + c.manifestLine + "\n";
        write (manifest(), previous);

        start();

        EXPECT_EQ (read (mine), "mine");
        // Only when Factory itself is the link does the sync fail; then the manifest must stay
        // byte for byte as written, otherwise it is rewritten to the shipped list.
        EXPECT_EQ (read (manifest()), c.syncFails ? previous : expectedManifest());
        EXPECT_EQ (shippedPresetsSyncFailed.load(), c.syncFails);

        // A stale link inside the factory folder goes itself, never what it
        // points to.
        EXPECT_FALSE (fs::is_symlink (fs::symlink_status (factory / "x.kex")));

        std::error_code error;
        // The `error_code` overload keeps a failed removal from throwing, so one bad case cannot
        // abort the loop.
        fs::remove_all (fs::path (root.getFullPathName().toStdString()), error);
    }
}

namespace
{
// Every regular file below folder (links to folders not followed) by its
// path below folder, with its bytes.
std::map<std::string, std::string> filesBelow (const juce::File& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    const fs::path base (folder.getFullPathName().toStdString());
    std::error_code error;
    for (fs::recursive_directory_iterator it (base, error), end; ! error && it != end; it.increment (error))
    {
        juce::MemoryBlock bytes;
        if (it->is_regular_file() && juce::File (it->path().string()).loadFileAsData (bytes))
            files[fs::relative (it->path(), base).string()] = bytes.toString().toStdString();
    }
    return files;
}

// `symlink_status` reports the link itself rather than its target, so this is true even for a link
// whose target exists.
bool isLink (const juce::File& file) { return std::filesystem::is_symlink (std::filesystem::symlink_status (file.getFullPathName().toStdString())); }
} // namespace

TEST_F (PresetFolderStart, LinksNeverLeadAFactoryWriteIntoTheUsersFiles)
{
    namespace fs = std::filesystem;
    const fs::path rootPath (root.getFullPathName().toStdString());
    const auto factory = root.getChildFile ("Factory");
    const auto user = root.getChildFile ("User");
    const auto elsewhere = home.folder().getChildFile ("Elsewhere");
    const fs::path factoryPath (factory.getFullPathName().toStdString());
    const fs::path userPath (user.getFullPathName().toStdString());
    const fs::path elsewherePath (elsewhere.getFullPathName().toStdString());
    const auto leadMeOn = resources::byOriginalFilename ("Lead Me On.kex");
    // Replaces whatever is at `path` with a link to `to`. It makes a folder link when `to`, taken
    // relative to `path`'s parent, is a folder, and a file link otherwise. For example,
    // `factoryPath` / "sub" to "../User" resolves to root/User, a folder.
    const auto asLink = [] (const fs::path& path, const fs::path& to)
    {
        fs::remove_all (path);
        fs::is_directory (path.parent_path() / to) ? fs::create_directory_symlink (to, path) : fs::create_symlink (to, path);
    };

    // Each layout links part of the presets tree; userFiles is where the
    // user's files really are. Without a shipped list, a whole start runs
    // (the factory installation, then the sync).
    struct Layout
    {
        // `userFiles` is where the user's files really end up after `arrange`, which is what gets
        // snapshotted. A non-empty `shipped` list calls `syncShippedPresets` directly instead of a
        // start. `refused` is whether a failure is expected, and `expect` holds any extra checks.
        const char* name;
        std::function<void()> arrange;
        juce::File userFiles;
        std::vector<ShippedFile> shipped;
        bool refused;
        std::function<void()> expect;
    };
    const Layout layouts[] = {
        { "the factory folder a link to the user folder", [&] { asLink (factoryPath, "User"); }, user, {}, true, {} },
        { "a factory sub-folder a link to the user folder", [&] { asLink (factoryPath / "sub", "../User"); }, user,
          { { "Default.kex", "Factory/sub/Default.kex" } }, true, {} },
        { "a missing factory sub-folder below a link to the user folder", [&] { asLink (factoryPath, "User"); }, user,
          { { "Default.kex", "Factory/new/Default.kex" } }, true, {} },
        { "the user folder a link to the presets root, which holds an edited factory preset",
          [&] {
              // With User linked to "." the root itself is the user's folder, so the edited
              // factory preset counts among the user's files.
              asLink (userPath, ".");
              write (factory.getChildFile ("Lead Me On.kex"), "edited");
          },
          root, {}, true, {} },
        { "the factory and user folders links to one folder outside the root",
          [&] {
              write (elsewhere.getChildFile ("Default.kex"), "my default");
              write (elsewhere.getChildFile ("Lead Me On.kex"), "mine");
              asLink (factoryPath, elsewherePath);
              asLink (userPath, elsewherePath);
          },
          elsewhere, {}, true, {} },
        { "a factory preset a link to a user preset that holds the shipped bytes",
          [&] {
              ASSERT_TRUE (user.getChildFile ("Mine.kex").replaceWithData (leadMeOn.data, (std::size_t) leadMeOn.size));
              asLink (factoryPath / "Lead Me On.kex", "../User/Mine.kex");
          },
          user, {}, false,
          [&] {
              // The link is replaced by a real file rather than written through, even though the
              // target already holds the shipped bytes.
              EXPECT_FALSE (isLink (factory.getChildFile ("Lead Me On.kex"))) << "the shipped file takes the link's place";
              EXPECT_TRUE (holdsEmbeddedPreset (factory.getChildFile ("Lead Me On.kex"), "Lead Me On"));
          } },
        { "the default preset, rewritten at every first start, a link to a user preset",
          [&] { asLink (factoryPath / "Default.kex", "../User/Mine.kex"); }, user, {}, false,
          [&] {
              EXPECT_FALSE (isLink (factory.getChildFile ("Default.kex")));
              EXPECT_TRUE (holdsEmbeddedPreset (factory.getChildFile ("Default.kex"), "Default"));
          } },
        { "the manifest a link to a user preset", [&] { asLink (rootPath / ".Kestrix-shipped-presets-v1.txt", "User/Mine.kex"); },
          user, {}, false,
          [&] {
              EXPECT_FALSE (isLink (manifest()));
              EXPECT_EQ (read (manifest()), expectedManifest());
          } },
        { "the factory folder a link to a folder outside the root: installed there",
          [&] {
              write (elsewhere.getChildFile ("Notes.kex"), "notes");
              asLink (factoryPath, elsewherePath);
          },
          user, {}, false,
          [&] {
              for (const auto& name : factoryNames())
                  EXPECT_TRUE (holdsEmbeddedPreset (elsewhere.getChildFile (name + ".kex"), name)) << name;
              EXPECT_EQ (read (elsewhere.getChildFile ("Notes.kex")), "notes");
              EXPECT_EQ (read (manifest()), expectedManifest());
          } },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        std::error_code error;
        // Both trees are cleared, since the layouts leave links and files in each.
        fs::remove_all (rootPath, error);
        fs::remove_all (elsewherePath, error);
        // Clearing the process-wide flag makes the next start act as the first instance and
        // rewrite Default.kex.
        factoryPresetsInstalled = false;
        start();
        // User gets a Mine and a Default with the user's own bytes, so a write led through a link
        // shows up as a changed snapshot.
        write (user.getChildFile ("Mine.kex"), "mine");
        write (user.getChildFile ("Default.kex"), "my default");
        layout.arrange();
        // The snapshot is taken after `arrange`, so the layout's own writes form part of what must
        // stay unchanged.
        const auto before = filesBelow (layout.userFiles);

        bool failed = false;
        if (layout.shipped.empty())
        {
            // Cleared again so the start being measured runs the whole installation, including the
            // Default rewrite that one layout targets.
            factoryPresetsInstalled = false;
            start();
            failed = shippedPresetsSyncFailed.load();
        }
        else
        {
            // A direct sync counts as refused when any of its writes failed.
            failed = syncShippedPresets (root, layout.shipped).failedWrites > 0;
        }

        // Comparing paths and bytes catches both new files and changed ones among the user's
        // files.
        EXPECT_EQ (filesBelow (layout.userFiles), before);
        EXPECT_EQ (failed, layout.refused);
        if (layout.expect)
            layout.expect();
    }
}

TEST_F (PresetFolderStart, OversizedManifestDeletesNothing)
{
    start();
    const auto stale = root.getChildFile ("Factory/Old Preset.kex");
    write (stale, "old");
    // The manifest is over 1024 * 1024 bytes. Its valid first line must still not be acted on,
    // while the start goes on to write a fresh manifest.
    write (manifest(), "Factory/Old Preset.kex\n" + juce::String::repeatedString ("#", 1024 * 1024));

    start();

    EXPECT_TRUE (stale.existsAsFile());
    EXPECT_EQ (read (manifest()), expectedManifest());
}

TEST_F (PresetFolderStart, FailedWriteLeavesTheManifestAndRaisesTheFlagUntilAStartRunsCleanly)
{
    start();
    write (manifest(), "Factory/Old Preset.kex\n");
    const auto stale = root.getChildFile ("Factory/Old Preset.kex");
    write (stale, "old");

    // A file where a shipped preset's folder must be.
    const auto factory = root.getChildFile ("Factory");
    const auto moved = root.getChildFile ("Factory.moved");
    // The real folder is moved aside so it can be put back after the failing start.
    ASSERT_TRUE (factory.moveFileTo (moved));
    // A plain file where the Factory folder must be makes every preset write fail.
    write (factory, "not a folder");

    start();
    EXPECT_TRUE (shippedPresetsSyncFailed.load());
    // The old manifest is kept, so the stale entry is still known and gets deleted once a start
    // runs cleanly.
    EXPECT_EQ (read (manifest()), "Factory/Old Preset.kex\n");

    ASSERT_TRUE (factory.deleteFile());
    ASSERT_TRUE (moved.moveFileTo (factory));
    start();
    EXPECT_FALSE (shippedPresetsSyncFailed.load());
    EXPECT_FALSE (stale.exists());
    EXPECT_EQ (read (manifest()), expectedManifest());
}

TEST_F (PresetFolderStart, ReadOnlyPresetsRootWritesNothingAndRaisesTheFlag)
{
    start();
    const auto leadMeOn = root.getChildFile ("Factory/Lead Me On.kex");
    write (leadMeOn, "edited");
    write (manifest(), "Factory/Lead Me On.kex\n");

    // As root, the child drops its privileges and owns nothing here; as
    // anyone else the folders' modes bar the writes.
    const auto setMode = [] (const juce::File& folder, int mode) {
        std::filesystem::permissions (folder.getFullPathName().toStdString(), std::filesystem::perms (mode));
    };
    // With the root and Factory at mode 0555 no process can add, remove or replace entries there.
    // That is why the edited preset and old manifest must come through untouched.
    setMode (root, 0555);
    setMode (root.getChildFile ("Factory"), 0555);
    StoreHost store;
    // The manager is built in a child process whose exit code reports the flag: 1 when the sync
    // failed. When the test runs as root the child drops its privileges first.
    const auto outcome = runInChild ([&store] {
        PresetManager manager (store.apvts, "tramloCab", legacyParamIds());
        return shippedPresetsSyncFailed.load() ? 1 : 0;
    }, canDropPrivileges());
    // The modes are restored before any check, so the tree can be removed afterwards whatever the
    // outcome.
    setMode (root, 0755);
    setMode (root.getChildFile ("Factory"), 0755);

    EXPECT_TRUE (outcome.exited);
    EXPECT_EQ (outcome.exitCode, 1);
    EXPECT_EQ (read (leadMeOn), "edited");
    EXPECT_EQ (read (manifest()), "Factory/Lead Me On.kex\n");
}

TEST_F (PresetFolderStart, LegacyUserPresetsAreCopiedWithoutReplacingExistingOnes)
{
    // The legacy tree lives under the user application data folder, apart from the temporary root.
    const auto legacyUser = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrix/User");
    write (legacyUser.getChildFile ("Rock/Riff.kex"), "legacy riff");
    write (legacyUser.getChildFile ("Clean.kex"), "legacy clean");
    write (legacyUser.getChildFile ("notes.txt"), "not a preset");
    write (root.getChildFile ("User/Clean.kex"), "current clean");

    start();

    EXPECT_EQ (read (root.getChildFile ("User/Rock/Riff.kex")), "legacy riff");
    // An existing User preset wins over a legacy one of the same name, so the copy never
    // overwrites.
    EXPECT_EQ (read (root.getChildFile ("User/Clean.kex")), "current clean");
    EXPECT_FALSE (root.getChildFile ("User/notes.txt").exists());
    // Copying leaves the legacy files in place.
    EXPECT_TRUE (legacyUser.getChildFile ("Rock/Riff.kex").existsAsFile());
}

TEST_F (PresetFolderStart, OnlyTheFirstInstanceInAProcessRewritesTheDefaultPreset)
{
    // The flag is process-wide, so it is cleared to make this manager the first instance.
    factoryPresetsInstalled = false;
    StoreHost store;
    auto first = makeManager (store);
    EXPECT_TRUE (factoryPresetsInstalled.load());

    // Without the sync, a second instance must leave Default.kex alone;
    // the first instance of a process writes it even when it is present.
    const auto defaultPreset = root.getChildFile ("Factory/Default.kex");
    write (defaultPreset, "edited");
    // With the flag set, reinstalling leaves an edited Default.kex alone.
    first->installFactoryPresets();
    EXPECT_EQ (read (defaultPreset), "edited");

    // Clearing the flag alone is enough for the same manager to rewrite Default.kex.
    factoryPresetsInstalled = false;
    first->installFactoryPresets();
    EXPECT_TRUE (holdsEmbeddedPreset (defaultPreset, "Default"));
}

// Normalising trims spaces, turns backslashes into slashes, collapses repeated separators and
// drops leading ones; "\\Factory\\Sub//x.kex" gives "Factory/Sub/x.kex". Other forms are kept as
// written and then refused as shipped paths.
TEST (PresetNaming, NormalisedManifestPathsAndTheirAcceptance)
{
    struct Row { const char* line; const char* normalised; bool shipped; };
    const Row rows[] = {
        { "  Factory/Default.kex ", "Factory/Default.kex", true },
        { "\\\\Factory\\\\Sub//x.kex", "Factory/Sub/x.kex", true },
        { "Factory/", "Factory/", false },
        { "Default.kex", "Default.kex", false },
        { "User/Mine.kex", "User/Mine.kex", false },
        { "uSeR/Mine.kex", "uSeR/Mine.kex", false },
        { "./User/Mine.kex", "./User/Mine.kex", false },
        { "Factory/./x.kex", "Factory/./x.kex", false },
        { "~/x.kex", "~/x.kex", false },
        { "C:/x.kex", "C:/x.kex", false },
        { "", "", false },
    };
    for (const auto& row : rows)
    {
        const auto normalised = normaliseRelativePath (row.line);
        EXPECT_EQ (normalised, juce::String (row.normalised)) << row.line;
        EXPECT_EQ (isShippedContentPath (normalised), row.shipped) << row.line;
    }
    // Slashes, spaces and the dot all become underscores in the resource name.
    EXPECT_EQ (resourceNameForFile ("Default.kex"), "Default_kex");
    EXPECT_EQ (resourceNameForFile ("Factory/Lead Me On.kex"), "Factory_Lead_Me_On_kex");
}
