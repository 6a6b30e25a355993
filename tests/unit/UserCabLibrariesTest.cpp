/*
 * Tests UserCabLibraries, which loads IR files from a chosen folder or chosen files into the two
 * cab slots on a background JobThread. Results are installed only when applyFinishedLoads is
 * called. Each fixture test wires the four callbacks to recorders, starts work with
 * requestUserLibrary or restoreFromState, waits until hasJobs is false, and then calls
 * applyFinishedLoads as the message thread would. After that it checks the loaded names, the
 * selection, the progress, the saved selections and the text from takePendingMessages. Selected
 * indices count from 1, a cleared slot reports 0, and getProgress gives -1 while a slot is idle.
 * The last tests drive JobThread directly through a small probe job.
 */
#include "content/UserCabLibraries.h"

#include "content/JobThread.h"

#include "content/FactoryCabs.h"
#include "content/UserCabsState.h"
#include "content/UserIrFiles.h"

#include "IrFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace testing_support;
using Selection = UserCabLibraries::SlotSelection;

// Waits, without asserting anything about time, until the condition holds or
// a minute has passed.
bool waitFor (const std::function<bool()>& condition)
{
    // Each pass sleeps 1 ms, so 60000 passes bound the wait at roughly a minute, or longer if
    // sleeps overrun.
    for (int i = 0; i < 60000 && ! condition(); ++i)
        juce::Thread::sleep (1);
    // The condition is checked once more, so the result reflects its state at return even when the
    // loop ran out of passes.
    return condition();
}

// Every listed file gets the same spec, so the IRs differ only in name unless the caller writes
// more files afterwards.
juce::File folderOf (const juce::String& name, const juce::StringArray& files, const IrFileSettings& spec = {})
{
    const auto folder = makeTestFolder (name);
    for (const auto& file : files)
        writeIr (folder.getChildFile (file), spec);
    return folder;
}

juce::String factoryNameForCab (int cab)
{
    // The test expects this factory name in the CAB 2 fallback message of the restore test.
    const auto& table = factoryCabs();
    // CAB 2 takes the tenth entry and any other cab the first, clamped to the table size. With 12
    // entries, cab 2 gives index 9; with 6 entries it gives index 5, the last one.
    return table[(size_t) juce::jmin (cab == 2 ? 10 : 1, (int) table.size()) - 1].name;
}

juce::ValueTree stateNaming (const Selection& cab1, const Selection& cab2)
{
    // The root type matches the tree that restoreFromState receives in the tests below, with the
    // user-cabs child appended under it.
    juce::ValueTree state ("tramloParams");
    state.appendChild (createUserCabsTree ({ cab1, cab2 }), nullptr);
    return state;
}

// This turns bare names into full paths inside one folder, in the order given. Several tests rely
// on that order to check whether loading re-sorts the files or keeps them as passed.
juce::StringArray pathsIn (const juce::File& folder, const juce::StringArray& names)
{
    juce::StringArray paths;
    for (const auto& name : names)
        paths.add (folder.getChildFile (name).getFullPathName());
    return paths;
}

class UserCabLibrariesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // selections records each (cab, index) report. events interleaves both callbacks, so tests
        // can check that a selection report comes before the user-state report.
        libraries.onSelectionChanged = [this] (int cab, int index) { selections.emplace_back (cab, index); events.push_back ("selection"); };
        libraries.onUserStateChanged = [this] { ++userStateChanges; events.push_back ("user state"); };
        libraries.onFactoryFallback = [this] (int cab) { fallbacks.push_back (cab); };
        // onResultsReady can fire while a job is still running, as the shutdown test relies on,
        // which is why this counter is atomic.
        libraries.onResultsReady = [this] { ++resultsReady; };
    }

    // Lets the pool finish, then installs the results as the message thread does.
    void finishLoads()
    {
        // ASSERT inside a void helper returns only from this helper. If the wait times out,
        // applyFinishedLoads is skipped and the caller's later expectations show what is missing.
        ASSERT_TRUE (waitFor ([this] { return ! libraries.hasJobs(); }));
        // Loads are only installed here, on the calling thread. Until this call the bank,
        // selection and callbacks stay as they were.
        libraries.applyFinishedLoads();
    }

    void load (int cab, const juce::StringArray& chosen)
    {
        libraries.requestUserLibrary (cab, chosen);
        finishLoads();
    }

    // This reads the installed bank for a cab, so it changes only after applyFinishedLoads and
    // never while a load is in flight.
    juce::StringArray names (int cab) const { return CabCore::irNamesOf (libraries.bankRecord (cab)); }
    // Requested selections are the state the plug-in would save. They are indexed by slotOf(cab),
    // not by the 1-based cab number itself.
    Selection requested (int cab) const { return libraries.getRequestedSelections()[(size_t) UserCabLibraries::slotOf (cab)]; }

    // resultsReady is left alone here. Only the per-test recorders are reset, so each table row
    // below starts from clean expectations.
    void forgetCalls()
    {
        selections.clear();
        events.clear();
        fallbacks.clear();
        userStateChanges = 0;
    }

    UserCabLibraries libraries;
    std::vector<std::pair<int, int>> selections;
    std::vector<std::string> events;
    std::vector<int> fallbacks;
    int userStateChanges = 0;
    std::atomic<int> resultsReady { 0 };
};
} // namespace

TEST_F (UserCabLibrariesTest, LoadsTheChosenFilesFolderInNaturalOrder)
{
    // The folder mixes upper and lower case, numbers that sort wrongly as text, an upper-case
    // extension and a leading-dot file. Together these exercise natural, case-insensitive ordering
    // and the hidden-file rule.
    const auto folder = folderOf ("natural", { "IR 10.wav", "ir 2.wav", "ir 1.wav", "ir 11.WAV", ".hidden.wav" });
    IrFileSettings aiff;
    aiff.format = IrFormat::aiff;
    // An AIFF file is written to show that it joins the WAVs as a candidate. The text file and the
    // subfolder file further down must both be ignored.
    writeIr (folder.getChildFile ("Ir 3.aiff"), aiff);
    writeBytes (folder.getChildFile ("notes.txt"), "text");
    writeIr (folder.getChildFile ("sub").getChildFile ("ir 0.wav"));

    // Choosing one file loads its whole folder. That file then becomes the selection: "IR 10" is
    // fourth in natural order, hence index 4 below.
    libraries.requestUserLibrary (1, { folder.getChildFile ("IR 10.wav").getFullPathName() });
    // The worker may already be through the small files by now; what matters
    // is that the slot reports loading (0..1) at once, never idle (-1).
    EXPECT_GE (libraries.getProgress (1), 0.0f) << "loading shows at once";
    EXPECT_LE (libraries.getProgress (1), 1.0f);
    finishLoads();

    // "ir 11.WAV" keeps its stem and joins the list. ".hidden" and "ir 0" from the subfolder are
    // absent, and "notes.txt" never appears.
    EXPECT_EQ (names (1), juce::StringArray ({ "ir 1", "ir 2", "Ir 3", "IR 10", "ir 11" }));
    EXPECT_EQ (libraries.getSelectedIndex (1), 4);
    EXPECT_EQ (libraries.getProgress (1), -1.0f);
    // A clean load produces no message at all, not even a "Loaded" line.
    EXPECT_EQ (libraries.takePendingMessages(), "");
    EXPECT_EQ (selections, (std::vector<std::pair<int, int>> { { 1, 4 } }));
    EXPECT_EQ (userStateChanges, 1);
    EXPECT_GE (resultsReady.load(), 1);

    const auto installed = requested (1);
    EXPECT_EQ (installed.selected, 4);
    // After installing, the saved paths are exactly the installed bank's paths, in bank order.
    EXPECT_EQ (installed.paths, CabCore::irPathsOf (libraries.bankRecord (1)));
    EXPECT_EQ (requested (2), Selection());
    EXPECT_EQ (names (2), juce::StringArray());

    // Choosing the hidden file directly admits it. It is appended after the folder's five visible
    // files, so it becomes index 6.
    load (1, { folder.getChildFile (".hidden.wav").getFullPathName() });
    EXPECT_EQ (names (1), juce::StringArray ({ "ir 1", "ir 2", "Ir 3", "IR 10", "ir 11", ".hidden" }))
        << "a hidden file chosen on purpose comes after the folder's files";
    EXPECT_EQ (libraries.getSelectedIndex (1), 6);
}

TEST_F (UserCabLibrariesTest, ExplainsSkippedFilesAfterALibraryThatLoaded)
{
    // Of the nine IR-named files only a, b and c are usable. The rest are too long, silent or not
    // audio at all.
    const auto folder = folderOf ("skipped", { "a.wav", "b.wav", "c.wav" });
    for (const auto* name : { "e silent.wav", "f silent.wav", "h silent.wav", "i silent.wav" })
        writeIr (folder.getChildFile (name), silentIr());
    writeIr (folder.getChildFile ("d long.wav"), irOfSeconds (4.0));
    writeBytes (folder.getChildFile ("g junk.wav"), "junk");

    load (2, { folder.getFullPathName() });

    EXPECT_EQ (names (2), juce::StringArray ({ "a", "b", "c" }));
    // A chosen folder, unlike a chosen file, has no file to select, so selection goes to index 1.
    EXPECT_EQ (libraries.getSelectedIndex (2), 1) << "a chosen folder selects its first IR";
    // The summary counts the six skips by reason, then lists skipped names in name order. The list
    // is cut after five names and "..." stands in for "i silent.wav".
    EXPECT_EQ (libraries.takePendingMessages(),
               "Loaded 3 IRs into CAB 2.\n\n6 files were skipped: 1 longer than 3 seconds, "
               "1 not a readable mono or stereo WAV/AIFF, 4 silent. "
               "(d long.wav, e silent.wav, f silent.wav, g junk.wav, h silent.wav, ...)");
}

TEST_F (UserCabLibrariesTest, OneRequestLoadsAtMost128MBOfSamples)
{
    // 33 IRs of 2^20 samples (8-bit mono at 384 kHz, 2.73 s): 32 fill the budget.
    const auto folder = makeTestFolder ("budget");
    // At 8 bits, mono, 2^20 samples are about 1 MB on disk, well under the 4 MB per-file limit. So
    // only the 128 MB memory budget can refuse a file here.
    IrFileSettings spec;
    spec.bits = 8;
    spec.sampleRate = 384000.0;
    spec.samples = 1 << 20;
    // The first 64 samples are non-zero so the IR is not rejected as silent. The rest are zero.
    spec.value = [] (int, int i) { return i < 64 ? 0.5f : 0.0f; };
    const auto first = writeIr (folder.getChildFile ("ir 1.wav"), spec);
    // Copies of one written file make the 33 IRs identical except for name. The one refused must
    // therefore be the last in order, "ir 33".
    for (int i = 2; i <= 33; ++i)
        ASSERT_TRUE (first.copyFileTo (folder.getChildFile ("ir " + juce::String (i) + ".wav")));

    load (1, { folder.getFullPathName() });

    EXPECT_EQ (names (1).size(), 32);
    EXPECT_EQ (libraries.takePendingMessages(),
               "Loaded 32 IRs into CAB 1.\n\n1 file was skipped: 1 no room left in CAB 1's 128 MB of IR memory. (ir 33.wav)");
}

TEST_F (UserCabLibrariesTest, RefusedRequestsLeaveTheCabUnchanged)
{
    // k2 is chosen so that the kept state has a non-default selection of 2. Each refusal below
    // must leave it exactly so.
    const auto kept = folderOf ("kept", { "k1.wav", "k2.wav" });
    load (1, { kept.getChildFile ("k2.wav").getFullPathName() });
    const auto keptSelection = requested (1);
    ASSERT_EQ (keptSelection.selected, 2);

    const auto withLong = folderOf ("with long", { "a.wav", "z.wav" });
    writeIr (withLong.getChildFile ("five.wav"), irOfSeconds (5.0));
    writeBytes (withLong.getChildFile ("notes.txt"), "text");

    // Every file here is silent, so the folder has candidates but no usable IR.
    const auto silentOnly = makeTestFolder ("silent only");
    writeIr (silentOnly.getChildFile ("s1.wav"), silentIr());
    writeIr (silentOnly.getChildFile ("s2.wav"), silentIr());

    // The only IR sits in a subfolder, which is not read, so the folder yields no candidates.
    const auto texts = makeTestFolder ("texts");
    writeBytes (texts.getChildFile ("a.txt"), "a");
    writeIr (texts.getChildFile ("sub").getChildFile ("deep.wav"));

    // Each row is a request that must be refused as a whole. The message differs by case: a single
    // file, a folder whose files all fail, a folder with nothing to try, or several non-audio
    // files.
    struct Row { const char* what; juce::StringArray chosen; juce::String message; };
    // A path that does not exist is reported as unreadable, the same as a corrupt file. It falls
    // under the "None of the 1 files" form instead of the single-file form.
    const Row rows[] = {
        { "a chosen file that is too long", { withLong.getChildFile ("five.wav").getFullPathName() },
          "\"five.wav\" couldn't be loaded: longer than 3 seconds. CAB 1 is unchanged." },
        { "a chosen text file", { withLong.getChildFile ("notes.txt").getFullPathName() },
          "\"notes.txt\" couldn't be loaded: not a WAV or AIFF file. CAB 1 is unchanged." },
        { "a folder of refused IRs", { silentOnly.getFullPathName() },
          "None of the 2 files could be loaded into CAB 1.\n\n2 files were skipped: 2 silent. (s1.wav, s2.wav)\n\nCAB 1 is unchanged." },
        { "a chosen file that is gone", { withLong.getChildFile ("gone.wav").getFullPathName() },
          "None of the 1 files could be loaded into CAB 1.\n\n1 file was skipped: 1 not a readable mono or stereo WAV/AIFF. (gone.wav)\n\nCAB 1 is unchanged." },
        { "a folder without IRs", { texts.getFullPathName() },
          "No IRs found in \"" + texts.getFileName() + "\". tramlo reads WAV and AIFF files up to 3 seconds and 4 MB, "
          "directly inside the folder you choose (subfolders are not read). CAB 1 is unchanged." },
        { "several text files", pathsIn (withLong, { "notes.txt", "more.txt" }),
          "These files aren't WAV or AIFF. tramlo reads WAV and AIFF files up to 3 seconds and 4 MB. CAB 1 is unchanged." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        forgetCalls();
        // The last row, "more.txt", also does not exist. It is still counted among the files that
        // aren't WAV or AIFF.
        load (1, row.chosen);
        EXPECT_EQ (libraries.takePendingMessages(), row.message);
        EXPECT_EQ (names (1), juce::StringArray ({ "k1", "k2" }));
        EXPECT_EQ (libraries.getSelectedIndex (1), 2);
        EXPECT_EQ (requested (1), keptSelection);
        EXPECT_EQ (libraries.getProgress (1), -1.0f);
        // A refused request fires no callbacks: no selection report and no user-state change.
        EXPECT_TRUE (events.empty());
    }
}

TEST_F (UserCabLibrariesTest, TheLastOfTwoQuickRequestsWins)
{
    const auto first = folderOf ("first", { "x1.wav", "x2.wav", "x3.wav" });
    const auto second = folderOf ("second", { "y1.wav", "y2.wav" });

    // The second request arrives before the first is installed. Only the second may ever be
    // installed, so only one selection and one user-state change are expected.
    libraries.requestUserLibrary (1, { first.getFullPathName() });
    libraries.requestUserLibrary (1, { second.getChildFile ("y2.wav").getFullPathName() });
    finishLoads();

    EXPECT_EQ (names (1), juce::StringArray ({ "y1", "y2" }));
    EXPECT_EQ (selections, (std::vector<std::pair<int, int>> { { 1, 2 } })) << "the first library is never installed";
    EXPECT_EQ (userStateChanges, 1);
}

TEST_F (UserCabLibrariesTest, ARequestForEachCabInstallsBoth)
{
    const auto first = folderOf ("cab one", { "x1.wav", "x2.wav", "x3.wav" });
    const auto second = folderOf ("cab two", { "y1.wav", "y2.wav" });

    libraries.requestUserLibrary (1, { first.getFullPathName() });
    // The two files are passed in reverse, yet they install as y1, y2. Several chosen files are
    // sorted, and the first by order is selected.
    libraries.requestUserLibrary (2, pathsIn (second, { "y2.wav", "y1.wav" }));
    finishLoads();

    EXPECT_EQ (names (1), juce::StringArray ({ "x1", "x2", "x3" }));
    EXPECT_EQ (names (2), juce::StringArray ({ "y1", "y2" })) << "several chosen files load in natural order";
    // Each cab's result fires its own selection and user-state callbacks, cab 1 first here.
    EXPECT_EQ (selections, (std::vector<std::pair<int, int>> { { 1, 1 }, { 2, 1 } }));
    EXPECT_EQ (userStateChanges, 2);
}

TEST_F (UserCabLibrariesTest, SelectsClearsAndEmptiesSlots)
{
    const auto folder = makeTestFolder ("select");
    // Two IRs of different lengths let the tail length show which IR is selected.
    writeIr (folder.getChildFile ("a tenth.wav"), irOfSeconds (0.1));
    writeIr (folder.getChildFile ("b second.wav"), irOfSeconds (1.0));
    load (1, { folder.getFullPathName() });
    // The tests expect 0.5 s of tail for the 0.1 s IR and for an empty slot, and 1.002 s for the 1
    // s IR.
    EXPECT_EQ (libraries.getTailSeconds (1), 0.5);
    forgetCalls();

    // 0, 3 and -1 are all outside the 1-based range of two IRs, and each is ignored without a
    // callback.
    for (const int n : { 0, 3, -1 })
        libraries.selectUserIr (1, n);
    EXPECT_TRUE (events.empty()) << "an index outside the library does nothing";
    EXPECT_EQ (libraries.getSelectedIndex (1), 1);

    libraries.selectUserIr (1, 2);
    EXPECT_EQ (events, (std::vector<std::string> { "selection", "user state" }));
    EXPECT_EQ (selections.back(), std::make_pair (1, 2));
    EXPECT_EQ (libraries.getSelectedIndex (1), 2);
    EXPECT_DOUBLE_EQ (libraries.getTailSeconds (1), 1.002);
    EXPECT_EQ (requested (1).selected, 2);
    EXPECT_EQ (names (1).size(), 2) << "selecting does not replace the bank";

    forgetCalls();
    // Clearing reports selection 0 and a user-state change even when the slot holds nothing.
    libraries.clearUserLibrary (2);
    EXPECT_EQ (events, (std::vector<std::string> { "selection", "user state" })) << "even a slot without a library";
    EXPECT_EQ (selections, (std::vector<std::pair<int, int>> { { 2, 0 } }));

    libraries.requestUserLibrary (2, { folder.getFullPathName() });
    finishLoads();
    forgetCalls();
    // Emptying both slots reports selection 0 for each cab but counts as no user change, unlike
    // clearUserLibrary.
    libraries.emptyBothSlots();
    EXPECT_EQ (selections, (std::vector<std::pair<int, int>> { { 1, 0 }, { 2, 0 } }));
    EXPECT_EQ (userStateChanges, 0);
    for (const int cab : { 1, 2 })
    {
        EXPECT_EQ (names (cab), juce::StringArray());
        EXPECT_EQ (libraries.getSelectedIndex (cab), 0);
        EXPECT_EQ (libraries.getTailSeconds (cab), 0.5);
        EXPECT_EQ (libraries.getProgress (cab), -1.0f);
        EXPECT_EQ (requested (cab), Selection());
    }
}

TEST_F (UserCabLibrariesTest, RestoreReportsMissingFilesOncePerSlot)
{
    const auto folder = folderOf ("session", { "a.wav", "c.wav" });
    // b.wav is never written, so the stored selection of 3 (c.wav) must be remapped to 2 once b is
    // dropped.
    Selection cab1 { pathsIn (folder, { "a.wav", "b.wav", "c.wav" }), 3 };
    Selection cab2 { pathsIn (folder, { "gone.wav" }), 1 };
    // A Windows-style path missing on this machine adds to cab 2's missing count. That makes two
    // missing files, so the slot has nothing left and falls back to a factory cab.
    cab2.paths.add ("C:\\IRs\\win.wav");
    const auto state = stateNaming (cab1, cab2);

    const auto cab1Message = "1 IR from this session is missing on this computer (e.g. \"b.wav\"). CAB 1 keeps the IRs that were found.";
    const auto cab2Message = "2 IRs from this session are missing on this computer (e.g. \"gone.wav\"). CAB 2 is back on "
                           + factoryNameForCab (2) + ".";

    // A restore sets both slots to progress 0 at once and reports the stored selections as
    // requested until the loads finish.
    ASSERT_TRUE (libraries.restoreFromState (state));
    EXPECT_EQ (libraries.getProgress (1), 0.0f);
    EXPECT_EQ (libraries.getProgress (2), 0.0f);
    EXPECT_EQ (requested (1), cab1) << "what the state asks for, while loading";
    finishLoads();

    EXPECT_EQ (names (1), juce::StringArray ({ "a", "c" }));
    EXPECT_EQ (libraries.getSelectedIndex (1), 2) << "the selection follows its file";
    EXPECT_EQ (names (2), juce::StringArray());
    EXPECT_EQ (libraries.getSelectedIndex (2), 0);
    // A slot that fell back saves an empty selection, not the missing paths.
    EXPECT_EQ (requested (2), Selection());
    EXPECT_EQ (fallbacks, std::vector<int> { 2 });
    EXPECT_EQ (userStateChanges, 0) << "a restore is not the user's change";
    EXPECT_EQ (libraries.takePendingMessages(), juce::String (cab1Message) + "\n\n" + cab2Message);

    // The same state again produces no warnings, because each slot remembers what it already
    // reported. The factory fallback still fires again.
    ASSERT_TRUE (libraries.restoreFromState (state));
    finishLoads();
    EXPECT_EQ (libraries.takePendingMessages(), "") << "the same restore does not repeat its warnings";
    EXPECT_EQ (fallbacks, (std::vector<int> { 2, 2 }));

    // A user load into cab 2 clears that slot's memory, so restoring the same state warns about
    // cab 2 again. Cab 1 stays silent.
    load (2, { folder.getFullPathName() });
    libraries.takePendingMessages();
    ASSERT_TRUE (libraries.restoreFromState (state));
    finishLoads();
    EXPECT_EQ (libraries.takePendingMessages(), cab2Message) << "a user's load in between resets that slot's memory";
}

TEST_F (UserCabLibrariesTest, RestoreTellsUnreadableFromMissingAndRefusesInvalidStates)
{
    const auto folder = folderOf ("unreadable", { "a.wav" });
    writeBytes (folder.getChildFile ("junk.wav"), "junk");
    // The junk file exists but can't be read, and lost.wav does not exist. Both count as 2 in one
    // message that says "missing or can't be read". The selection of a.wav becomes 1.
    const Selection cab1 { pathsIn (folder, { "junk.wav", "a.wav", "lost.wav" }), 2 };

    ASSERT_TRUE (libraries.restoreFromState (stateNaming (cab1, {})));
    finishLoads();
    EXPECT_EQ (libraries.takePendingMessages(),
               "2 IRs from this session are missing or can't be read (e.g. \"junk.wav\"). CAB 1 keeps the IRs that were found.");
    EXPECT_EQ (names (1), juce::StringArray ({ "a" }));
    forgetCalls();

    auto invalid = stateNaming ({}, {});
    // A second user-cabs child makes the state one that restoreFromState refuses.
    invalid.appendChild (createUserCabsTree ({}), nullptr);
    // generation is read before the refused restore. It must not advance, no job may start, and
    // the saved selection keeps the installed a.wav.
    const auto generations = libraries.generation;
    EXPECT_FALSE (libraries.restoreFromState (invalid));
    EXPECT_EQ (libraries.generation, generations);
    EXPECT_FALSE (libraries.hasJobs());
    EXPECT_EQ (libraries.getProgress (1), -1.0f);
    EXPECT_EQ (requested (1), (Selection { pathsIn (folder, { "a.wav" }), 1 }));

    // A state with no user-cabs child is valid and empties both slots. With no stored selection
    // there is nothing to fall back from.
    ASSERT_TRUE (libraries.restoreFromState (juce::ValueTree ("tramloParams"))) << "no USER_CABS: both slots empty";
    finishLoads();
    EXPECT_EQ (names (1), juce::StringArray());
    EXPECT_EQ (fallbacks, std::vector<int>()) << "nothing was selected, so nothing fell back";
    EXPECT_EQ (libraries.takePendingMessages(), "");
}

TEST_F (UserCabLibrariesTest, AUserRequestAfterARestoreWinsItsSlot)
{
    const auto restored = folderOf ("restored", { "r1.wav", "r2.wav" });
    const auto chosen = folderOf ("chosen", { "c1.wav" });

    // Cab 2 is restored in the stored order r2, r1. A restore does not re-sort, unlike a user's
    // choice of several files.
    ASSERT_TRUE (libraries.restoreFromState (stateNaming ({ pathsIn (restored, { "r1.wav" }), 1 },
                                                          { pathsIn (restored, { "r2.wav", "r1.wav" }), 1 })));
    // This user request goes in before the restore is installed. It replaces only cab 1's pending
    // work, so cab 2 still gets its restored library.
    libraries.requestUserLibrary (1, { chosen.getFullPathName() });
    finishLoads();

    EXPECT_EQ (names (1), juce::StringArray ({ "c1" }));
    EXPECT_EQ (names (2), juce::StringArray ({ "r2", "r1" })) << "a restore keeps the stored order";
    EXPECT_EQ (selections, (std::vector<std::pair<int, int>> { { 1, 1 }, { 2, 1 } }));
}

TEST_F (UserCabLibrariesTest, AFailedJobKeepsBothCabsAsInstalled)
{
    const auto folder = folderOf ("failed", { "a.wav", "b.wav" });
    load (1, { folder.getFullPathName() });
    const auto installed = requested (1);

    // A restore is queued behind the installed cab 1 library. jobFailed then marks the batch
    // failed before anything is applied.
    ASSERT_TRUE (libraries.restoreFromState (stateNaming ({ pathsIn (folder, { "b.wav" }), 1 }, {})));
    libraries.jobFailed = true;
    // The first apply runs with the flag set. finishLoads then waits out the pool and applies
    // again, so the test covers both calls.
    libraries.applyFinishedLoads();
    finishLoads();

    EXPECT_EQ (libraries.takePendingMessages(), "Something went wrong while loading IRs. Both cabs are unchanged. Please try again.");
    EXPECT_EQ (names (1), juce::StringArray ({ "a", "b" }));
    // After the failure, saved state is rolled back to the installed bank, not to the restore's
    // request.
    EXPECT_EQ (requested (1), installed) << "saved state names what is installed";
    EXPECT_EQ (libraries.getProgress (1), -1.0f);
    EXPECT_EQ (libraries.getProgress (2), -1.0f);
}

//==============================================================================
namespace
{
// 600 tiny IRs, "ir 1.wav" to "ir 600.wav", shared by the tests that need a count.
class UserCabLibrariesManyFiles : public UserCabLibrariesTest
{
protected:
    // The 600 files are written once for the whole suite. Each test in it sees the same folder
    // through the static pointer.
    static void SetUpTestSuite()
    {
        juce::StringArray files;
        for (int i = 1; i <= 600; ++i)
            files.add ("ir " + juce::String (i) + ".wav");
        folder = new juce::File (folderOf ("six hundred", files));
    }

    static void TearDownTestSuite()
    {
        // Only the File object is freed here. Nothing in this function deletes the folder on disk.
        delete folder;
        folder = nullptr;
    }

    static juce::File* folder;
};

juce::File* UserCabLibrariesManyFiles::folder = nullptr;
} // namespace

TEST_F (UserCabLibrariesManyFiles, LoadsAtMost512AndSaysWhich)
{
    struct Row { const char* what; juce::String chosen; juce::String message; int selected; const char* last; };
    const Row rows[] = {
        { "the folder", folder->getFullPathName(),
          "Loaded the first 512 of 600 IRs into CAB 1 (alphabetical order). CAB 1 holds up to 512 IRs.", 1, "ir 512" },
        { "the 600th file", folder->getChildFile ("ir 600.wav").getFullPathName(),
          "Loaded 512 of 600 IRs into CAB 1: \"ir 600.wav\" and the first 511 others in alphabetical order. CAB 1 holds up to 512 IRs.",
          512, "ir 600" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        load (1, { row.chosen });
        const auto loaded = names (1);
        ASSERT_EQ (loaded.size(), 512);
        EXPECT_EQ (loaded[0], "ir 1");
        // Both rows share the first 511 names. Only the 512th entry and the selection tell the two
        // cases apart.
        EXPECT_EQ (loaded[510], "ir 511");
        EXPECT_EQ (loaded[511], row.last);
        EXPECT_EQ (libraries.getSelectedIndex (1), row.selected);
        EXPECT_EQ (libraries.takePendingMessages(), row.message);
    }
}

TEST_F (UserCabLibrariesTest, CollectsAtMost20000Candidates)
{
    // 20,001 files: 600 small IRs first in natural order, then empty ones.
    const auto crowded = makeTestFolder ("crowded");
    // Files 2 to 600 and the last one are copies of a valid IR. Files 601 to 20000 are created
    // empty, so they are candidates that fail to read.
    const auto model = writeIr (crowded.getChildFile ("ir 1.wav"));
    for (int i = 2; i <= 20001; ++i)
    {
        const auto file = crowded.getChildFile ("ir " + juce::String (i) + ".wav");
        // A failed copy or create aborts the test at once, so the later counts cannot be off by a
        // missing file.
        ASSERT_TRUE (i <= 600 || i == 20001 ? model.copyFileTo (file) : file.create().wasOk());
    }

    // The full list turns away the last file by name; the chosen one loads
    // even so, and a list that was cut names no total.
    load (1, { crowded.getChildFile ("ir 20001.wav").getFullPathName() });
    // The candidate list stops at 20,000 by name, so "ir 20001" is outside it. Being the chosen
    // file, it is still loaded as the 512th and selected.
    EXPECT_EQ (names (1).size(), 512);
    EXPECT_EQ (names (1)[511], "ir 20001");
    EXPECT_EQ (libraries.getSelectedIndex (1), 512);
    EXPECT_EQ (libraries.takePendingMessages(),
               "Loaded 512 IRs into CAB 1: \"ir 20001.wav\" and the first 511 others in alphabetical order. CAB 1 holds up to 512 IRs.");
}

TEST_F (UserCabLibrariesTest, Collects20000FilesByNameWhateverOrderTheFolderListsThem)
{
    // 25,000 empty files, "ir 1.wav" to "ir 25000.wav", and one IR first by
    // name that the folder's own order lists after 20,000 others. Where a file
    // lands in that order is the file system's choice (creation order, newest
    // first, or a hash of the name), so the IR is written once before the
    // empty files and then under new names after them until it lands there.
    const auto crowded = makeTestFolder ("crowded by name");
    // This walks the folder in the file system's own listing order. It reports whether the file
    // sits at position maxIrCandidates or later, that is, past the first 20,000 entries listed.
    const auto listedAfterTheCap = [&crowded] (const juce::File& file) {
        int position = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (crowded, false, "*", juce::File::findFiles))
        {
            if (entry.getFile() == file)
                return position >= maxIrCandidates;
            ++position;
        }
        return false;
    };

    juce::File valid;
    for (int attempt = 0; attempt < 200 && valid == juce::File(); ++attempt)
    {
        // Padded digits such as "0000 ok.wav" sort before every "ir N.wav" by name. Each attempt's
        // IR is therefore first by name wherever the folder lists it.
        const auto file = crowded.getChildFile (juce::String (attempt).paddedLeft ('0', 4) + " ok.wav");
        writeIr (file);
        // The 25,000 empty files are created only on the first attempt. Later attempts only add a
        // fresh name after them, which changes where the file system lists it.
        if (attempt == 0)
        {
            for (int i = 1; i <= 25000; ++i)
                ASSERT_TRUE (crowded.getChildFile ("ir " + juce::String (i) + ".wav").create().wasOk());
        }
        if (listedAfterTheCap (file))
            valid = file;
        else
            ASSERT_TRUE (file.deleteFile());
    }
    ASSERT_NE (valid, juce::File()) << "the folder never listed the IR after 20,000 others";
    const auto validName = valid.getFileNameWithoutExtension();
    // The expected skip note for a given count, with thousands separators. It names the first five
    // empty files by name, all of which fail as unreadable.
    const auto skipped = [] (int count) {
        return "\n\n" + formatWithThousandsSeparators (count) + " files were skipped: " + formatWithThousandsSeparators (count)
             + " not a readable mono or stereo WAV/AIFF. (ir 1.wav, ir 2.wav, ir 3.wav, ir 4.wav, ir 5.wav, ...)";
    };

    // The first 20,000 by name: the IR, then "ir 1.wav" to "ir 19999.wav".
    load (1, { crowded.getFullPathName() });
    EXPECT_EQ (names (1), juce::StringArray ({ validName })) << "the first file by name is always tried";
    EXPECT_EQ (libraries.getSelectedIndex (1), 1);
    EXPECT_EQ (libraries.takePendingMessages(),
               "Loaded the first 1 IRs into CAB 1 (alphabetical order). CAB 1 holds up to 512 IRs." + skipped (19999));

    // The 20,000th and 20,001st files by name become IRs: only the first is kept.
    writeIr (crowded.getChildFile ("ir 19999.wav"));
    writeIr (crowded.getChildFile ("ir 20000.wav"));
    load (1, { crowded.getFullPathName() });
    EXPECT_EQ (names (1), juce::StringArray (validName, "ir 19999"));
    EXPECT_EQ (libraries.takePendingMessages(),
               "Loaded the first 2 IRs into CAB 1 (alphabetical order). CAB 1 holds up to 512 IRs." + skipped (19998));
}

TEST_F (UserCabLibrariesTest, AFileMetTwiceIsACandidateOnceAndNamesDifferingInCaseAreTwo)
{
    const auto folder = folderOf ("twice", { "b.wav", "a.wav", "A.wav", "ir 10.wav", "ir 9.wav" });

    // The folder is named twice and a.wav and b.wav again, so each file is met more than once.
    // Each must become one candidate, with no duplicate and no skip message.
    load (1, { folder.getFullPathName(), folder.getChildFile ("a.wav").getFullPathName(), folder.getFullPathName(),
               folder.getChildFile ("b.wav").getFullPathName() });

    // "A" and "a" are different files. Case only breaks their tie, putting "A" first; "ir 9" comes
    // before "ir 10" by natural order.
    EXPECT_EQ (names (1), juce::StringArray ({ "A", "a", "b", "ir 9", "ir 10" }));
    EXPECT_EQ (libraries.takePendingMessages(), "");
}

TEST (UserCabLibrariesPathOrder, AgreesWithTheNaturalOrderOfWholePathsTiesBrokenWithCase)
{
    // This is the reference order: case-insensitive natural comparison of the whole strings, with
    // ties broken by plain case-sensitive comparison.
    const auto wholePathsInOrder = [] (const juce::String& a, const juce::String& b) {
        if (const int c = a.compareNatural (b, false); c != 0)
            return c < 0;
        return a.compare (b) < 0;
    };

    // Texts made of what the order treats apart: runs of digits (long ones,
    // leading zeros), spaces and tabs, letters in both cases, punctuation,
    // letters beyond ASCII; many share a long start, so the comparison can
    // drop it.
    const juce::String starts[] = { "", "/", "/home/someone/Impulse Responses/", "/IRs/" + juce::String::repeatedString ("1", 40) + "/",
                                    "/IRs/Cab " + juce::String::repeatedString ("0", 36) };
    // Pieces are chosen to stress digit runs past any fixed integer width, leading zeros,
    // whitespace, case, separators and non-ASCII letters.
    const juce::String pieces[] = { "0", "1", "9", "00", "0001", "12", " ", "  ", "\t", "a", "A", "z", "_", ".", "-", "/",
                                    juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), juce::String (juce::CharPointer_UTF8 ("\xc3\x89")),
                                    "ir ", "IR ", juce::String::repeatedString ("1", 40), juce::String::repeatedString ("0", 40),
                                    juce::String::repeatedString ("7", 33), juce::String::repeatedString ("x", 40) };
    // A fixed seed makes the 400 random texts the same on every run, so any failure reproduces.
    juce::Random random (20000);
    std::vector<juce::String> texts;
    for (int i = 0; i < 400; ++i)
    {
        auto text = starts[random.nextInt ((int) std::size (starts))];
        for (int n = random.nextInt (7); n > 0; --n)
            text += pieces[random.nextInt ((int) std::size (pieces))];
        texts.push_back (text);
    }

    // Every ordered pair, including each text with itself, is compared: 160,000 checks. Only the
    // first five disagreements are printed, to keep the output short.
    int disagreements = 0;
    for (const auto& a : texts)
        for (const auto& b : texts)
            if (irPathComesBefore (a, b) != wholePathsInOrder (a, b) && ++disagreements <= 5)
                ADD_FAILURE() << "[" << a.toStdString() << "] before [" << b.toStdString() << "]: " << irPathComesBefore (a, b);
    EXPECT_EQ (disagreements, 0);
}

TEST_F (UserCabLibrariesManyFiles, ShutdownWaitsForTheRunningJobAndSilencesCallbacks)
{
    std::atomic<bool> inCallback { false }, callbackLeft { false }, shutDown { false }, calledAfterShutdown { false };
    // The callback records whether it ran after shutdown. It also sleeps while the job is still
    // running, so shutdown is called with that job in flight.
    libraries.onResultsReady = [&] {
        calledAfterShutdown = calledAfterShutdown || shutDown;
        inCallback = true;
        juce::Thread::sleep (100);  // the job is still running here
        callbackLeft = true;
    };

    libraries.requestUserLibrary (1, { folder->getFullPathName() });
    ASSERT_TRUE (waitFor ([&] { return inCallback.load(); }));
    // shutdown is called while the callback is still sleeping. The expectations below require that
    // it waited for the job to finish.
    libraries.shutdown();
    shutDown = true;

    EXPECT_TRUE (callbackLeft) << "shutdown returned before the job had finished";
    EXPECT_FALSE (libraries.hasJobs());
    // Shutdown also clears all four callbacks, so nothing can reach the fixture's recorders
    // afterwards.
    EXPECT_FALSE (libraries.onResultsReady || libraries.onSelectionChanged || libraries.onUserStateChanged || libraries.onFactoryFallback);

    // After shutdown a request starts no job, and a restore still returns true without starting
    // one. Applying afterwards installs nothing.
    libraries.requestUserLibrary (2, { folder->getFullPathName() });
    EXPECT_TRUE (libraries.restoreFromState (juce::ValueTree ("tramloParams")));
    EXPECT_FALSE (libraries.hasJobs()) << "nothing starts after shutdown";
    libraries.applyFinishedLoads();
    EXPECT_TRUE (selections.empty());
    EXPECT_FALSE (calledAfterShutdown);
    // A second shutdown call is made to show that calling it again is harmless.
    libraries.shutdown();
}

TEST_F (UserCabLibrariesManyFiles, SurvivesBeingDestroyedWhileLoading)
{
    // The stored order is ir 7 then ir 3, with the second selected, so the restores have real
    // loading work to do.
    const auto state = stateNaming ({ pathsIn (*folder, { "ir 7.wav", "ir 3.wav" }), 2 }, {});
    std::atomic<int> callbacks { 0 };  // touched by jobs of destroyed owners only if teardown were broken

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        // Each cycle's object is destroyed at the end of the loop body, often with a load still
        // queued or running. Its destructor must stop the work before the callbacks' captured
        // counter could be touched.
        UserCabLibraries cycling;
        cycling.onResultsReady = [&] { ++callbacks; };
        cycling.onSelectionChanged = [&] (int, int) { ++callbacks; };
        // Even cycles make user requests for a different file each time; odd cycles restore. Some
        // cycles sleep, and some apply results, so teardown is reached at varied points of a load.
        if (cycle % 2 == 0)
            cycling.requestUserLibrary (1, { folder->getChildFile ("ir " + juce::String (cycle + 1) + ".wav").getFullPathName() });
        else
            ASSERT_TRUE (cycling.restoreFromState (state));
        if (cycle % 3 == 0)
            juce::Thread::sleep (1);
        if (cycle % 5 == 0)
            cycling.applyFinishedLoads();
    }
}

TEST_F (UserCabLibrariesTest, StateTextFollowsEveryChangeAndIsBuiltOnlyThen)
{
    // The expected text is built from scratch from the current requested selections, to compare
    // with the cached getStateXml.
    const auto fresh = [this] { return userCabsTreeToText (createUserCabsTree (libraries.getRequestedSelections())); };
    const auto address = [] (const juce::String& text) { return text.getCharPointer().getAddress(); };
    std::vector<std::string> steps;
    const auto check = [&] (const char* step) {
        steps.push_back (step);
        EXPECT_EQ (libraries.getStateXml(), fresh()) << step;
        // Two calls returning the same buffer address show that the text is kept between calls and
        // not rebuilt on each read.
        EXPECT_EQ (address (libraries.getStateXml()), address (libraries.getStateXml())) << step << ": unchanged, not rebuilt";
    };

    check ("empty");
    const auto folder = folderOf ("text", { "a.wav", "b.wav", "c.wav" });
    load (1, { folder.getChildFile ("a.wav").getFullPathName() });
    check ("loaded");
    ASSERT_EQ (requested (1).paths.size(), 3);

    libraries.selectUserIr (1, 2);
    check ("IR 2 selected");
    const auto before = libraries.getStateXml();
    libraries.selectUserIr (1, 2);
    // Selecting the already selected IR changes nothing, so the cached text keeps its buffer.
    EXPECT_EQ (address (libraries.getStateXml()), address (before)) << "the same selection again changes nothing";
    libraries.selectUserIr (1, 9);
    EXPECT_EQ (address (libraries.getStateXml()), address (before)) << "an index outside the library changes nothing";

    load (2, { folder.getFullPathName() });
    check ("cab 2 loaded");

    const Selection restored { pathsIn (folder, { "c.wav", "lost.wav" }), 2 };
    ASSERT_TRUE (libraries.restoreFromState (stateNaming (restored, {})));
    // The restore's requested selection shows up in the text at once, before the load finishes. It
    // is checked again after the missing file has been dropped.
    EXPECT_EQ (requested (1), restored);
    check ("restore requested");
    finishLoads();
    check ("restore finished");

    // A refused load leaves the text matching the unchanged selections.
    load (1, { folder.getChildFile ("missing.wav").getFullPathName() });
    check ("a failed load");

    libraries.clearUserLibrary (1);
    check ("cab 1 cleared");
    libraries.emptyBothSlots();
    check ("both emptied");
    EXPECT_EQ (requested (2), Selection());
}

//==============================================================================
// The libraries' worker: one thread, jobs one after another, stopped without
// a time limit.
namespace
{
// A pool job that runs a given body once, handing it the job so it can poll shouldExit. On
// destruction it sets an optional flag, which lets tests see when the worker deletes it.
struct ProbeJob : juce::ThreadPoolJob
{
    explicit ProbeJob (std::function<void (juce::ThreadPoolJob&)> bodyToRun, std::atomic<bool>* deletedFlag = nullptr)
        : juce::ThreadPoolJob ("probe"), body (std::move (bodyToRun)), deleted (deletedFlag)
    {
    }
    ~ProbeJob() override
    {
        if (deleted != nullptr)
            deleted->store (true);
    }
    JobStatus runJob() override
    {
        body (*this);
        // Returning jobHasFinished tells the pool that the job is done, so its body is not run
        // again.
        return jobHasFinished;
    }

    std::function<void (juce::ThreadPoolJob&)> body;
    std::atomic<bool>* deleted;
};
} // namespace

TEST (UserCabLibrariesWorker, RunsJobsOneAfterAnotherAndCountsQueuedAndRunningOnes)
{
    JobThread worker ("probe worker");
    EXPECT_EQ (worker.getNumJobs(), 0);

    std::atomic<bool> release { false };
    std::atomic<int> running { 0 }, mostAtOnce { 0 };
    std::mutex orderLock;
    std::vector<int> order;
    // Each job records its number when done and tracks how many bodies ran at once. Job 1 holds
    // the thread until release is set.
    const auto job = [&] (int n, bool waitForRelease) {
        return std::make_unique<ProbeJob> ([&, n, waitForRelease] (juce::ThreadPoolJob&) {
            // This max is not one atomic step. With only one job running at a time, as the test
            // expects, no other update can race it.
            mostAtOnce = std::max (mostAtOnce.load(), ++running);
            while (waitForRelease && ! release)
                juce::Thread::sleep (1);
            {
                const std::lock_guard<std::mutex> sl (orderLock);
                order.push_back (n);
            }
            --running;
        });
    };

    worker.addJob (job (1, true));
    worker.addJob (job (2, false));
    worker.addJob (job (3, false));
    // Once job 1 is running, jobs 2 and 3 must be waiting behind it.
    ASSERT_TRUE (waitFor ([&] { return running == 1; }));
    // The count includes the running job, so one running plus two queued gives 3.
    EXPECT_EQ (worker.getNumJobs(), 3) << "one running, two queued";
    release = true;
    ASSERT_TRUE (waitFor ([&] { return worker.getNumJobs() == 0; }));
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
    // A peak of 1 shows that no two bodies ever overlapped on the worker.
    EXPECT_EQ (mostAtOnce, 1);
}

TEST (UserCabLibrariesWorker, RemovingJobsDropsQueuedOnesAndWaitsForTheRunningOneWithoutATimeLimit)
{
    // Stopping takes the running job longer than the framework's pool would
    // have waited (500 ms).
    std::atomic<bool> started { false }, finished { false }, runningDeleted { false }, queuedRan { false }, queuedDeleted { false };
    JobThread worker ("probe worker");
    worker.addJob (std::make_unique<ProbeJob> (
        [&] (juce::ThreadPoolJob& self) {
            started = true;
            // The running job ignores the stop request until shouldExit is set, then takes 700 ms
            // more. removeAllJobs must wait all of that.
            while (! self.shouldExit())
                juce::Thread::sleep (1);
            juce::Thread::sleep (700);
            finished = true;
        },
        &runningDeleted));
    worker.addJob (std::make_unique<ProbeJob> ([&] (juce::ThreadPoolJob&) { queuedRan = true; }, &queuedDeleted));
    ASSERT_TRUE (waitFor ([&] { return started.load(); }));

    // This stops the worker with one job running and one still queued. It must delete the queued
    // job unrun and return only after the running job has finished and been deleted.
    worker.removeAllJobs();
    EXPECT_TRUE (finished) << "returned before the running job had finished";
    EXPECT_TRUE (runningDeleted) << "returned before the running job was deleted";
    EXPECT_TRUE (queuedDeleted);
    EXPECT_FALSE (queuedRan);
    EXPECT_EQ (worker.getNumJobs(), 0);

    // Destroyed with a job running: that job is asked to stop and finishes first.
    std::atomic<bool> secondFinished { false };
    {
        // This instance goes out of scope while its job loops. Its destructor must ask the job to
        // exit and wait for it, so secondFinished is already true after the block.
        JobThread another ("probe worker");
        started = false;
        another.addJob (std::make_unique<ProbeJob> ([&] (juce::ThreadPoolJob& self) {
            started = true;
            while (! self.shouldExit())
                juce::Thread::sleep (1);
            juce::Thread::sleep (700);
            secondFinished = true;
        }));
        ASSERT_TRUE (waitFor ([&] { return started.load(); }));
    }
    EXPECT_TRUE (secondFinished);
}
