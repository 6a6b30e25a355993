#include "engine/PluginProcessor.h"
#include "uikit/UiShortcuts.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using kexUiShortcuts::ShortcutState;

namespace
{
juce::File flagFile()
{
    return kexUiShortcuts::shortcutsSettingsFile ("tramlo");
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Deletes the flag file around each test so every test starts with none.
struct FlagFileTest : ::testing::Test
{
    void SetUp() override { flagFile().deleteFile(); }
    void TearDown() override { flagFile().deleteFile(); }
};
} // namespace

TEST_F (FlagFileTest, TheFlagFileLivesBesideTheSizeSettingsUnderTheMakersFolder)
{
    // The product name goes between "Rescale-" and "-Shortcuts.pref", so each product has a file
    // of its own.
    EXPECT_EQ (flagFile(), juce::File ("~/Kestrix/Rescale-tramlo-Shortcuts.pref"));
    EXPECT_EQ (kexUiShortcuts::shortcutsSettingsFile ("other").getFileName(), "Rescale-other-Shortcuts.pref");
}

TEST_F (FlagFileTest, OnlyExactlyOneDigitAndALineFeedIsRead)
{
    // Lengths are given apart from the text so that an embedded NUL byte is written too.
    struct Case
    {
        const char* content;
        int length;
        bool accepted;
        std::uint8_t state; // from 1 (enabled, not known)
    };
    // Only "1\n" and "0\n" are accepted. A missing line feed, CRLF, another digit, a NUL, or any
    // byte before or after leaves the state at 1 and the read returns false.
    const Case cases[] = {
        { "1\n", 2, true, 3 },
        { "0\n", 2, true, 2 },
        { "", 0, false, 1 },
        { "1", 1, false, 1 },
        { "0", 1, false, 1 },
        { "1\r\n", 3, false, 1 },
        { "2\n", 2, false, 1 },
        { "\n1", 2, false, 1 },
        { "1\n\n", 3, false, 1 },
        { "0\nxxxxxxxx", 10, false, 1 },
        { "10", 2, false, 1 },
        { "\0\n", 2, false, 1 },
    };

    for (const auto& c : cases)
    {
        // Escapes line feeds and carriage returns so a failure names its case readably.
        SCOPED_TRACE (juce::String (c.content, (size_t) c.length).replace ("\n", "\\n").replace ("\r", "\\r").toStdString());
        ASSERT_TRUE (flagFile().getParentDirectory().createDirectory());
        // Recreated from nothing each time so the file holds exactly this case's bytes and no
        // earlier ones.
        flagFile().deleteFile();
        ASSERT_TRUE (flagFile().create());
        ASSERT_TRUE (flagFile().appendData (c.content, (size_t) c.length));
        // Confirms the length on disk, so a rejection comes from the content and not from a short
        // write.
        ASSERT_EQ (flagFile().getSize(), c.length);

        ShortcutState state { 1 };
        EXPECT_EQ (kexUiShortcuts::readShortcutsFlag (state, juce::String ("tramlo")), c.accepted);
        EXPECT_EQ (state.load(), c.state);
    }

    flagFile().deleteFile();
    // With no file at all the read fails and the state stays at its starting value.
    ShortcutState state { 0 };
    EXPECT_FALSE (kexUiShortcuts::readShortcutsFlag (state, juce::String ("tramlo")));
    EXPECT_EQ (state.load(), 0);
}

TEST_F (FlagFileTest, TheWriterLeavesExactlyTwoBytesAndNoTemporaryFile)
{
    ShortcutState state { 1 };
    // With the folder removed, the writer must create it.
    flagFile().getParentDirectory().deleteRecursively();

    EXPECT_TRUE (kexUiShortcuts::writeShortcutsFlag (state, flagFile(), false));
    EXPECT_EQ (state.load(), 2);
    EXPECT_EQ (fileBytes (flagFile()), juce::MemoryBlock ("0\n", 2));

    EXPECT_TRUE (kexUiShortcuts::writeShortcutsFlag (state, flagFile(), true));
    EXPECT_EQ (state.load(), 3);
    EXPECT_EQ (fileBytes (flagFile()), juce::MemoryBlock ("1\n", 2));
    // One entry in the folder: the writer leaves nothing beside the flag file.
    EXPECT_EQ (flagFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    ShortcutState reread { 0 };
    EXPECT_TRUE (kexUiShortcuts::readShortcutsFlag (reread, juce::String ("tramlo")));
    EXPECT_EQ (reread.load(), 3);
}

TEST_F (FlagFileTest, AFailedWriteStillChangesThisInstanceAndLeavesNoFile)
{
    // A file where the folder must be: the folder cannot be made (even as root).
    const auto blocker = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("blocked");
    // A plain file stands where the target's folder must go, so that folder cannot be made.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto target = blocker.getChildFile ("Rescale-tramlo-Shortcuts.pref");

    ShortcutState state { 3 };
    // The write fails, yet the in-memory state still goes from 3 to 2 and no file appears.
    EXPECT_FALSE (kexUiShortcuts::writeShortcutsFlag (state, target, false));
    EXPECT_EQ (state.load(), 2);
    EXPECT_FALSE (target.exists());
    blocker.deleteFile();
}

TEST_F (FlagFileTest, AChangeReachesTheOtherEditorsOfTheSameProductAndWrapperOnly)
{
    auto first = uitest::makeUnderWrapper<TramloAudioProcessor> (juce::AudioProcessor::wrapperType_VST3);
    auto second = uitest::makeUnderWrapper<TramloAudioProcessor> (juce::AudioProcessor::wrapperType_VST3);
    auto aax = uitest::makeUnderWrapper<TramloAudioProcessor> (juce::AudioProcessor::wrapperType_AAX);

    // Subscriptions are counted for the whole process, so only the difference is checked.
    const auto before = kexUiShortcuts::numSubscriptions();
    int firstCalls = 0, secondCalls = 0, aaxCalls = 0, otherProductCalls = 0;
    {
        // These are destroyed at the end of the block, which must take all four off the count.
        kexUiShortcuts::Subscription firstEditor, secondEditor, aaxEditor, otherProduct;
        kexUiShortcuts::initialiseForEditor (*first, first->uiShortcutStateCell(), firstEditor, [&] { ++firstCalls; });
        kexUiShortcuts::initialiseForEditor (*second, second->uiShortcutStateCell(), secondEditor, [&] { ++secondCalls; });
        kexUiShortcuts::initialiseForEditor (*aax, aax->uiShortcutStateCell(), aaxEditor, [&] { ++aaxCalls; });
        ShortcutState otherState { 1 };
        // Same format, other product: it must hear nothing.
        otherProduct.subscribe (otherState, "other", juce::AudioProcessor::wrapperType_VST3, [&] { ++otherProductCalls; });
        EXPECT_EQ (kexUiShortcuts::numSubscriptions(), before + 4);

        // No flag file yet: every instance keeps what it had.
        EXPECT_EQ (first->getUiShortcutState(), 1);

        // The SHORTCUTS button of the first editor switches shortcuts off.
        auto& source = first->uiShortcutStateCell();
        // Flips the current choice; from 1 (on) this writes off.
        const bool enabled = (source.load() & 1) == 0;
        kexUiShortcuts::writeShortcutsFlag (source, flagFile(), enabled);
        // Passing the source cell keeps its own callback from running (firstCalls stays 0), though
        // the write already set it to 2.
        kexUiShortcuts::broadcastShortcutsFlag (&source, "tramlo", first->wrapperType, enabled);

        EXPECT_EQ (first->getUiShortcutState(), 2);
        EXPECT_EQ (second->getUiShortcutState(), 2);
        // The AAX instance keeps 1 and gets no call: a broadcast reaches only the same product
        // under the same format.
        EXPECT_EQ (aax->getUiShortcutState(), 1);
        EXPECT_EQ (otherState.load(), 1);
        EXPECT_EQ (firstCalls, 0);
        EXPECT_EQ (secondCalls, 1);
        EXPECT_EQ (aaxCalls, 0);
        EXPECT_EQ (otherProductCalls, 0);

        // The other format picks the file up when its next editor opens,
        // whatever its host state said.
        kexUiShortcuts::Subscription laterAaxEditor;
        // Even with a host state of 1, opening this editor reads the file and gives 2.
        aax->setUiShortcutState (1);
        kexUiShortcuts::initialiseForEditor (*aax, aax->uiShortcutStateCell(), laterAaxEditor, [] {});
        EXPECT_EQ (aax->getUiShortcutState(), 2);
    }
    EXPECT_EQ (kexUiShortcuts::numSubscriptions(), before);

    // Closed editors hear nothing.
    kexUiShortcuts::broadcastShortcutsFlag (nullptr, "tramlo", juce::AudioProcessor::wrapperType_VST3, true);
    // With every subscription gone the broadcast changes nothing, and a null source is allowed.
    EXPECT_EQ (second->getUiShortcutState(), 2);
    EXPECT_EQ (secondCalls, 1);
}

TEST_F (FlagFileTest, TheStandaloneApplicationNeverSubscribes)
{
    auto standalone = uitest::makeUnderWrapper<uitest::SmallProcessor> (juce::AudioProcessor::wrapperType_Standalone);
    ShortcutState state { 1 };
    kexUiShortcuts::Subscription editor;
    int calls = 0;
    kexUiShortcuts::initialiseForEditor (*standalone, state, editor, [&] { ++calls; });
    // Under the standalone wrapper, initialising the editor does not subscribe it.
    EXPECT_FALSE (editor.isSubscribed());

    // With no subscriber for this format, the state stays 1 and no callback runs.
    kexUiShortcuts::broadcastShortcutsFlag (nullptr, "tramlo", juce::AudioProcessor::wrapperType_Standalone, false);
    EXPECT_EQ (state.load(), 1);
    EXPECT_EQ (calls, 0);
}

TEST_F (FlagFileTest, AnEditorThatClosesDuringABroadcastIsNotVisitedAndTheRestStillAre)
{
    // The source is not subscribed, so the broadcast leaves it at 3 and sets only the subscribers
    // it visits to 2.
    ShortcutState source { 3 }, a { 3 }, b { 3 }, c { 3 };
    auto second = std::make_unique<kexUiShortcuts::Subscription>();
    kexUiShortcuts::Subscription first, third;
    std::vector<char> order;

    // This callback destroys the second subscription and drops its own during the broadcast; the
    // broadcast must skip the destroyed one and still reach the third.
    first.subscribe (a, "tramlo", 3, [&]
    {
        order.push_back ('a');
        second.reset(); // the host closes another editor from inside the callback
        first.unsubscribe(); // and this one
    });
    second->subscribe (b, "tramlo", 3, [&] { order.push_back ('b'); });
    third.subscribe (c, "tramlo", 3, [&] { order.push_back ('c'); });

    kexUiShortcuts::broadcastShortcutsFlag (&source, "tramlo", 3, false);
    EXPECT_EQ (order, (std::vector<char> { 'a', 'c' }));
    EXPECT_EQ (a.load(), 2);
    // b keeps 3 because its subscription was gone before its turn came.
    EXPECT_EQ (b.load(), 3);
    EXPECT_EQ (c.load(), 2);
    EXPECT_EQ (source.load(), 3);
}
