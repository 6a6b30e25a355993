#include "content/EmbeddedResources.h"
#include "content/PresetFiles.h"

#include "PresetTestSupport.h"

#include <filesystem>
#include <functional>

namespace
{
using namespace testing_support;

// The embedded factory presets, in the order of the resource table (which
// lists them in natural order).
juce::StringArray factoryNames()
{
    juce::StringArray names;
    for (int i = 0; i < resources::count(); ++i)
    {
        const auto file = juce::String::fromUTF8 (resources::originalFilenameAt (i));
        if (file.endsWith (".kex"))
            names.add (file.dropLastCharacters (4));
    }
    return names;
}

juce::String expectedManifest()
{
    juce::String text;
    for (const auto& name : factoryNames())
        text << "Factory/" << name << ".kex\n";
    return text;
}

bool holdsEmbeddedPreset (const juce::File& file, const juce::String& name)
{
    const auto data = resources::byOriginalFilename ((name + ".kex").toRawUTF8());
    return fileHasContent (file, data.data, (std::size_t) data.size);
}

class PresetFolderStart : public PresetTest
{
protected:
    juce::File manifest() const { return root.getChildFile (".Kestrix-shipped-presets-v1.txt"); }

    void start()
    {
        StoreHost store;
        makeManager (store);
    }
};
} // namespace

TEST_F (PresetFolderStart, CleanStartInstallsEveryFactoryPresetAndListsThemInTheManifest)
{
    start();

    EXPECT_TRUE (root.getChildFile ("Factory").isDirectory());
    EXPECT_TRUE (root.getChildFile ("User").isDirectory());
    ASSERT_EQ (factoryNames().size(), 31);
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
    write (leadMeOn, "<tramloParams/>");
    defaultPreset.deleteFile();
    write (root.getChildFile ("User/Lead Me On.kex"), "mine");
    write (root.getChildFile ("User/Rock/Riff.kex"), "riff");

    start();

    EXPECT_TRUE (holdsEmbeddedPreset (leadMeOn, "Lead Me On"));
    EXPECT_TRUE (holdsEmbeddedPreset (defaultPreset, "Default"));
    EXPECT_EQ (read (root.getChildFile ("User/Lead Me On.kex")), "mine");
    EXPECT_EQ (read (root.getChildFile ("User/Rock/Riff.kex")), "riff");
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
    write (manifest(), expectedManifest() + "Factory/Old Preset.kex\r\n"
                           "User/Mine.kex\n./User/Mine.kex\n/User/Mine.kex\nuser/Mine.kex\n"
                           "Factory/../User/Mine.kex\nFactory/./../User/Mine.kex\n~/Mine.kex\n"
                           "../x.kex\nC:/x.kex\nC:\\x.kex\nFactory/\nFactory/Sub/../Own.kex\n\n");

    start();

    EXPECT_FALSE (stale.exists());
    for (const auto& file : survivors)
        EXPECT_EQ (read (file), "keep") << file.getFullPathName();
    EXPECT_EQ (read (manifest()), expectedManifest());
    EXPECT_FALSE (shippedPresetsSyncFailed.load());
}

TEST_F (PresetFolderStart, LinksInTheFactoryFolderNeverLeadADeleteOutOfIt)
{
    namespace fs = std::filesystem;
    const fs::path factory (root.getChildFile ("Factory").getFullPathName().toStdString());
    const auto mine = root.getChildFile ("User/Mine.kex");

    // Each case links from the factory folder to the user preset Mine and
    // names a file through the link in the manifest.
    struct Case
    {
        const char* name;
        std::function<void()> link;
        const char* manifestLine;
    };
    const Case cases[] = {
        { "a folder link to the user folder", [&] { fs::create_directory_symlink ("../User", factory / "evil"); },
          "Factory/evil/Mine.kex" },
        { "a preset that links to a user preset", [&] { fs::create_symlink ("../User/Mine.kex", factory / "x.kex"); },
          "Factory/x.kex" },
        { "the factory folder itself a link to the user folder",
          [&] { fs::remove_all (factory); fs::create_directory_symlink ("User", factory); }, "Factory/Mine.kex" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        start();
        write (mine, "mine");
        c.link();
        write (manifest(), expectedManifest() + c.manifestLine + "\n");

        start();

        EXPECT_EQ (read (mine), "mine");
        EXPECT_EQ (read (manifest()), expectedManifest());
        EXPECT_FALSE (shippedPresetsSyncFailed.load());

        // A stale link inside the factory folder goes itself, never what it
        // points to.
        EXPECT_FALSE (fs::is_symlink (fs::symlink_status (factory / "x.kex")));

        std::error_code error;
        fs::remove_all (fs::path (root.getFullPathName().toStdString()), error);
    }
}

TEST_F (PresetFolderStart, OversizedManifestDeletesNothing)
{
    start();
    const auto stale = root.getChildFile ("Factory/Old Preset.kex");
    write (stale, "old");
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
    ASSERT_TRUE (factory.moveFileTo (moved));
    write (factory, "not a folder");

    start();
    EXPECT_TRUE (shippedPresetsSyncFailed.load());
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
    setMode (root, 0555);
    setMode (root.getChildFile ("Factory"), 0555);
    StoreHost store;
    const auto outcome = runInChild ([&store] {
        PresetManager manager (store.apvts, "tramloCab", legacyParamIds());
        return shippedPresetsSyncFailed.load() ? 1 : 0;
    }, canDropPrivileges());
    setMode (root, 0755);
    setMode (root.getChildFile ("Factory"), 0755);

    EXPECT_TRUE (outcome.exited);
    EXPECT_EQ (outcome.exitCode, 1);
    EXPECT_EQ (read (leadMeOn), "edited");
    EXPECT_EQ (read (manifest()), "Factory/Lead Me On.kex\n");
}

TEST_F (PresetFolderStart, LegacyUserPresetsAreCopiedWithoutReplacingExistingOnes)
{
    const auto legacyUser = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrix/User");
    write (legacyUser.getChildFile ("Rock/Riff.kex"), "legacy riff");
    write (legacyUser.getChildFile ("Clean.kex"), "legacy clean");
    write (legacyUser.getChildFile ("notes.txt"), "not a preset");
    write (root.getChildFile ("User/Clean.kex"), "current clean");

    start();

    EXPECT_EQ (read (root.getChildFile ("User/Rock/Riff.kex")), "legacy riff");
    EXPECT_EQ (read (root.getChildFile ("User/Clean.kex")), "current clean");
    EXPECT_FALSE (root.getChildFile ("User/notes.txt").exists());
    EXPECT_TRUE (legacyUser.getChildFile ("Rock/Riff.kex").existsAsFile());
}

TEST_F (PresetFolderStart, OnlyTheFirstInstanceInAProcessRewritesTheDefaultPreset)
{
    factoryPresetsInstalled = false;
    StoreHost store;
    auto first = makeManager (store);
    EXPECT_TRUE (factoryPresetsInstalled.load());

    // Without the sync, a second instance must leave Default.kex alone;
    // the first instance of a process writes it even when it is present.
    const auto defaultPreset = root.getChildFile ("Factory/Default.kex");
    write (defaultPreset, "edited");
    first->installFactoryPresets();
    EXPECT_EQ (read (defaultPreset), "edited");

    factoryPresetsInstalled = false;
    first->installFactoryPresets();
    EXPECT_TRUE (holdsEmbeddedPreset (defaultPreset, "Default"));
}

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
    EXPECT_EQ (resourceNameForFile ("Default.kex"), "Default_kex");
    EXPECT_EQ (resourceNameForFile ("Factory/Lead Me On.kex"), "Factory_Lead_Me_On_kex");
}
