// The preset bar of the editor: the browser's rows and heights, stepping, the
// load with its failure dialog, and the save, overwrite and delete flows with
// real files under a temporary HOME.
#include "EditorFlowSupport.h"

#include "editor/PresetBrowser.h"

using namespace flowtest;
using Kind = KexDialog::PresetCalloutContent::RowKind;

namespace
{
// Each entry uses the id as both of its first two fields, and its factory flag comes from
// `isFactoryPresetId`.
std::vector<PresetListEntry> listOf (std::initializer_list<const char*> ids)
{
    std::vector<PresetListEntry> list;
    for (const auto* id : ids)
        list.push_back ({ id, id, isFactoryPresetId (id) });
    return list;
}

// The rows as "HEADER", "  item" (with "*" when current), "--", "save", "delete".
std::vector<std::string> describe (const std::vector<KexDialog::PresetCalloutContent::Row>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
    {
        switch (r.kind)
        {
            case Kind::folderHeader: out.push_back (r.text.toStdString()); break;
            case Kind::item: out.push_back ("  " + r.text.toStdString() + (r.current ? " *" : "")); break;
            case Kind::separator: out.push_back ("--"); break;
            case Kind::saveAction: out.push_back ("save"); break;
            // The delete row and any other kind fall through here.
            default: out.push_back ("delete"); break;
        }
    }
    return out;
}
} // namespace

//==============================================================================
TEST (PresetStepping, WrapsAndTreatsAnIdOutsideTheListAsTheFirstEntry)
{
    // Stepping in a three-entry list. An id that matches only when case or surrounding spaces are
    // ignored counts as found. For example, "  User/X  " sits at 2, so -1 gives 1. An id not in
    // the list acts as index 0: "User/Gone" gives 1 going forward and wraps to 2 going back, and
    // the empty id does the same.
    const auto three = listOf ({ "Factory/A", "Factory/Default", "User/X" });
    struct Case
    {
        const char* current;
        int direction;
        int expected;
    };
    for (const auto& c : { Case { "Factory/Default", 1, 2 }, Case { "User/X", 1, 0 }, Case { "Factory/A", -1, 2 },
                           Case { "factory/default", 1, 2 }, Case { "User/Gone", 1, 1 }, Case { "User/Gone", -1, 2 },
                           Case { "", 1, 1 }, Case { "  User/X  ", -1, 1 } })
        EXPECT_EQ (presetStepTarget (three, c.current, c.direction), c.expected) << c.current << " " << c.direction;

    // In a one-entry list every step lands on index 0, whether the id is found or not.
    EXPECT_EQ (presetStepTarget (listOf ({ "Factory/Default" }), "User/Gone", 1), 0);
    EXPECT_EQ (presetStepTarget (listOf ({ "Factory/Default" }), "Factory/Default", -1), 0);
    // An empty list has no target, so -1 comes back.
    EXPECT_EQ (presetStepTarget ({}, "Factory/Default", 1), -1);
}

TEST (PresetBrowserRows, FactoryComesFirstWithDefaultFirstAndTheOtherFoldersInNaturalOrder)
{
    // Factory/A sorts before Factory/Default in the editor's list; the
    // browser still puts Default first.
    const auto model = buildPresetBrowserModel (
        listOf ({ "Factory/A", "Factory/Bass/Heavy", "Factory/Default", "Factory/preset 10", "Factory/Preset 2",
                  "User/X", "alpha/R", "Zeta/Q" }),
        "Factory/A");
    // Under FACTORY, Default comes first, then the current preset A. The nested Factory/Bass/Heavy
    // is shown by its last name only. "Preset 2" precedes "preset 10" by number, not by character.
    // The other folders follow as uppercased headers, ordered without regard to case. Each list
    // ends with a separator, save and delete.
    EXPECT_EQ (describe (model.rows),
               (std::vector<std::string> { "FACTORY", "  Default", "  A *", "  Heavy", "  Preset 2", "  preset 10",
                                           "ALPHA", "  R", "USER", "  X", "ZETA", "  Q", "--", "save", "delete" }));
    // Delete is refused while the current preset is a factory one; with a user preset current it
    // is allowed.
    EXPECT_FALSE (model.deleteAllowed);
    // The row keeps the full id, even though it shows only the leaf name.
    EXPECT_EQ (model.rows[3].id, "Factory/Bass/Heavy");
    EXPECT_TRUE (buildPresetBrowserModel (listOf ({ "User/X" }), "User/X").deleteAllowed);
}

TEST (PresetBrowserRows, LooseRootFilesGoUnderUserUnlessAFactoryPresetHasTheirName)
{
    // "crunch" at the root is dropped because the factory Crunch has its name apart from case.
    // "Other" goes under a USER header of its own, separate from the one holding User/Mine.
    const auto model = buildPresetBrowserModel (listOf ({ "crunch", "Factory/Crunch", "Other", "User/Mine" }), "Other");
    EXPECT_EQ (describe (model.rows), (std::vector<std::string> { "FACTORY", "  Crunch", "USER", "  Mine", "USER",
                                                                  "  Other *", "--", "save", "delete" }));

    // Without any preset the browser still offers "Default".
    EXPECT_EQ (describe (buildPresetBrowserModel ({}, "").rows),
               (std::vector<std::string> { "USER", "  Default", "--", "save", "delete" }));

    // Removing the names "CRUNCH" and "B/" takes out both crunch entries, whatever their folder or
    // case, and the "B/" entry. Only User/Keep is left.
    std::vector<PresetListEntry> entries = listOf ({ "A/Crunch", "crunch", "User/Keep", "B/" });
    removePresetsNamed (entries, { "CRUNCH", "B/" });
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].id, "User/Keep");
}

TEST (PresetBrowserRows, HeightCountsOnlyVisibleRows)
{
    const auto model = buildPresetBrowserModel (listOf ({ "Factory/A", "Factory/B", "Factory/Default" }), "Factory/A");
    std::map<juce::String, bool> expanded;
    // Seven rows: the FACTORY header, Default, A, B, the separator, save and delete.
    EXPECT_EQ (countVisibleRows (model.rows, expanded), 7);
    // The height is 28 per visible row plus 8: 7 rows give 204.
    EXPECT_EQ (listCalloutHeight (7), 7 * 28 + 8);

    expanded["Factory"] = false;
    // A collapsed folder hides its items but keeps its header, leaving 4 rows.
    EXPECT_EQ (countVisibleRows (model.rows, expanded), 4);
    // 4 × 28 + 8 = 120. Ten rows reach 288, and the height stays there for 35 rows.
    EXPECT_EQ (listCalloutHeight (4), 120);
    EXPECT_EQ (listCalloutHeight (10), 288);
    EXPECT_EQ (listCalloutHeight (35), 288);
}

//==============================================================================
using PresetBar = EditorFlow;

// The real factory set gives at least 35 rows, so the box takes the capped height of 288. Default
// is both first and current, because a new processor's slot starts on it.
TEST_F (PresetBar, TheBrowserOpensUnderThePresetBarWithFactoryFirstAndKeepsACollapsedFolder)
{
    editor->buttonClicked (&editor->getPresetDisplay());
    auto* content = calloutContent (editor->getPresetBrowser());
    ASSERT_NE (content, nullptr);
    const auto& rows = content->getShownRows();
    ASSERT_GE (rows.size(), 35u);
    EXPECT_EQ (rows[0].text, "FACTORY");
    EXPECT_EQ (rows[1].text, "Default");
    EXPECT_TRUE (rows[1].current);
    EXPECT_EQ (rows.back().kind, Kind::deleteAction);
    // While the browser is open, the previous, display and next buttons each carry the
    // `menuHoverLock` property.
    EXPECT_EQ (editor->getPresetBrowser()->getBounds(), juce::Rectangle<int> (172, 55, 584, 288));
    for (auto* b : { &editor->getPrevPresetButton(), &editor->getPresetDisplay(), &editor->getNextPresetButton() })
        EXPECT_TRUE ((bool) b->getProperties()["menuHoverLock"]);

    // Collapse FACTORY, close, open again: it stays collapsed and the box
    // holds the header and the three fixed rows.
    content->clickRow (0);
    // Clicking the preset display while the browser is open closes it, and the hover lock comes
    // off again.
    editor->buttonClicked (&editor->getPresetDisplay());
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);
    EXPECT_FALSE ((bool) editor->getPresetDisplay().getProperties()["menuHoverLock"]);

    // A second click within 220 ms does nothing; after it the browser opens.
    clock.advance (200);
    editor->buttonClicked (&editor->getPresetDisplay());
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);
    // At 230 ms after closing, past the 220 ms guard, the click opens the browser again.
    clock.advance (30);
    editor->buttonClicked (&editor->getPresetDisplay());
    content = calloutContent (editor->getPresetBrowser());
    ASSERT_NE (content, nullptr);
    // The collapsed state lives in the editor's folder map, so it survives the browser being
    // closed; the reopened box shows 4 rows at 120 px.
    EXPECT_FALSE (editor->getFolderExpanded()["Factory"]);
    EXPECT_EQ (content->getShownRows().size(), 4u);
    EXPECT_EQ (editor->getPresetBrowser()->getHeight(), 120);

    // The state menu and the browser close each other.
    editor->showStateMenu (0, editor->getSlotAButton());
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);
    EXPECT_NE (editor->getStateMenu(), nullptr);
    editor->togglePresetBrowser();
    EXPECT_EQ (editor->getStateMenu(), nullptr);
    EXPECT_NE (editor->getPresetBrowser(), nullptr);
}

// The browser hidden by Escape has not been deleted yet; the next click must still open a new,
// visible box rather than treat the hidden one as open.
TEST_F (PresetBar, AClickRightAfterEscapeClosedTheBrowserOpensANewOne)
{
    editor->buttonClicked (&editor->getPresetDisplay());
    auto* box = editor->getPresetBrowser();
    ASSERT_NE (box, nullptr);

    // Escape hides the box at once; the framework deletes it a moment later.
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_FALSE (box->isVisible());

    editor->buttonClicked (&editor->getPresetDisplay());
    auto* reopened = editor->getPresetBrowser();
    ASSERT_NE (reopened, nullptr);
    EXPECT_NE (reopened, box);
    EXPECT_TRUE (reopened->isVisible());
}

// Loading a preset must leave bypass as it was, change the sound, and leave the slot clean.
TEST_F (PresetBar, ChoosingAPresetLoadsItCleanKeepsBypassAndClosesTheBrowser)
{
    set (ParamIds::bypassOn, 1.0f);
    const float defaultOutput = value (ParamIds::outputGain);
    const float defaultCab = value (ParamIds::cab1Index);

    editor->togglePresetBrowser();
    auto* content = calloutContent (editor->getPresetBrowser());
    ASSERT_NE (content, nullptr);
    const int row = rowIndex (*content, Kind::item, "Garage Days");
    ASSERT_GE (row, 0);
    content->clickRow (row);

    EXPECT_EQ (editor->getPresetBrowser(), nullptr);
    EXPECT_EQ (processor->getSlotPresetId (0), "Factory/Garage Days");
    EXPECT_EQ (editor->getSlotPresetIdMirror (0), "Factory/Garage Days");
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Garage Days ");
    // Either the output gain or the first cab index differs from the default, so the new preset's
    // values did arrive.
    EXPECT_TRUE (value (ParamIds::outputGain) != defaultOutput || value (ParamIds::cab1Index) != defaultCab);
    EXPECT_EQ (value (ParamIds::bypassOn), 1.0f);
    EXPECT_FALSE (processor->isSlotDirty (0));
    EXPECT_TRUE (editor->getPresetFlash().isVisible());

    // A change after the mutes (the editor's 80 ms, the processor's 200 ms)
    // marks the slot dirty.
    clock.advance (100);
    pastTheProcessorsHoldOff();
    // Picks whichever of 0.1 and 0.9 lies across 0.5 from the current value, so the write is
    // always a real change.
    set (ParamIds::outputGain, value (ParamIds::outputGain) > 0.5f ? 0.1f : 0.9f);
    EXPECT_TRUE (processor->isSlotDirty (0));
}

// A leftover temporary file beside "Warm.kex" must not be listed. A copy of Default saved as
// "Tight Low" must be listed, and it comes last of the 32 entries.
TEST_F (PresetBar, StepsThroughTheListInNaturalOrderWithWrapAround)
{
    // Every factory preset once, though the legacy root holds the presets
    // root; nothing an interrupted write left behind.
    ASSERT_TRUE (temporaryFileFor (userFolder().getChildFile ("Warm.kex")).replaceWithText ("<x/>"));
    ASSERT_TRUE (presetsRoot().getChildFile ("Factory/Default.kex").copyFileTo (userFolder().getChildFile ("Tight Low.kex")));
    editor->refreshPresetList();
    const auto& list = editor->getPresetList();
    ASSERT_EQ (list.size(), 32u);
    EXPECT_EQ (list.back().id, "User/Tight Low");
    int defaultIndex = 0;
    while (list[(size_t) defaultIndex].id != "Factory/Default")
        ++defaultIndex;

    // The next button steps from Factory/Default to the entry after it, wrapping with the modulo
    // in case Default is last.
    editor->buttonClicked (&editor->getNextPresetButton());
    const auto next = list[(size_t) (defaultIndex + 1) % list.size()].id;
    EXPECT_EQ (processor->getSlotPresetId (0), next);

    editor->loadPreset (list.front().id);
    // From the first entry, the previous command wraps to the last; the next command then wraps
    // back to the first.
    editor->handleCommandMessage (previousPresetCommand);
    EXPECT_EQ (processor->getSlotPresetId (0), list.back().id);
    editor->handleCommandMessage (nextPresetCommand);
    EXPECT_EQ (processor->getSlotPresetId (0), list.front().id);
}

// The file holds cut-off XML, so the load fails after the list has picked it up.
TEST_F (PresetBar, ABrokenPresetShowsTheFailureDialogAndChangesNothing)
{
    ASSERT_TRUE (userFolder().getChildFile ("Broken.kex").replaceWithText ("<tramloParams><PARAM id="));
    editor->refreshPresetList();
    set (ParamIds::outputGain, 0.3f);
    // The dirty flag is recorded before the load so it can be checked as unchanged afterwards.
    const bool dirty = processor->isSlotDirty (0);

    editor->loadPreset ("User/Broken");
    EXPECT_EQ (describeConfirm (*editor), "Preset not loaded | We couldn't load this preset. Please try again. | OK");
    EXPECT_EQ (processor->getSlotPresetId (0), "Factory/Default");
    EXPECT_EQ (editor->getSlotPresetIdMirror (0), "Factory/Default");
    // The failed load keeps the slot id, the editor's mirror of it and the hand-set gain of 0.3.
    EXPECT_FLOAT_EQ (value (ParamIds::outputGain), 0.3f);
    EXPECT_EQ (processor->isSlotDirty (0), dirty);

    // A preset that is not on disk at all fails the same way.
    answer (1);
    settle();
    editor->loadPreset ("Factory/Nothing Here");
    EXPECT_EQ (describeConfirm (*editor), "Preset not loaded | We couldn't load this preset. Please try again. | OK");
}

//==============================================================================
using PresetFlows = EditorFlow;

// Save Preset is the second-last row, before delete, and choosing it closes the browser first.
TEST_F (PresetFlows, SavingFromTheBrowserProposesMyPresetAndListsTheNewPresetCleanUnderUser)
{
    editor->togglePresetBrowser();
    auto* content = calloutContent (editor->getPresetBrowser());
    ASSERT_NE (content, nullptr);
    content->clickRow ((int) content->getShownRows().size() - 2); // "Save Preset"
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);

    auto* nameDialog = topContent<KexDialog::PresetNameContent> (*editor);
    ASSERT_NE (nameDialog, nullptr);
    EXPECT_EQ (nameDialog->getTitleLabel().getText(), "Save Preset");
    EXPECT_EQ (nameDialog->getMessageLabel().getText(), "Enter a name for the new preset");
    EXPECT_EQ (nameDialog->getTextEditor().getText(), "My Preset");

    // The gain is changed while the name dialog is open, so the saved file and the now-clean slot
    // must carry 0.25.
    set (ParamIds::outputGain, 0.25f);
    nameDialog->getTextEditor().setText ("Warm");
    answer (1);
    settle();

    EXPECT_TRUE (userFolder().getChildFile ("Warm.kex").existsAsFile());
    EXPECT_EQ (processor->getSlotPresetId (0), "User/Warm");
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Warm ");
    EXPECT_FALSE (processor->isSlotDirty (0));
    EXPECT_FLOAT_EQ (value (ParamIds::outputGain), 0.25f);

    editor->togglePresetBrowser();
    content = calloutContent (editor->getPresetBrowser());
    ASSERT_NE (content, nullptr);
    const int header = rowIndex (*content, Kind::folderHeader, "USER");
    ASSERT_GE (header, 0);
    // The new preset is the only user preset, so it is the row right after the USER header and is
    // marked current.
    EXPECT_EQ (content->getShownRows()[(size_t) header + 1].text, "Warm");
    EXPECT_TRUE (content->getShownRows()[(size_t) header + 1].current);
}

// Keys go through the window's peer, so the test checks where real keyboard focus ends up.
TEST_F (PresetFlows, TheNameFieldKeepsTheKeysWhenTheWindowGetsItsFocusBack)
{
    TRAMLO_REQUIRE_DESKTOP();
    desktop::Window window (*editor);
    editortest::Input input { window };
    auto press = [&] (const juce::KeyPress& k) { window.peer().handleKeyPress (k); };

    // The window loses the focus while the editor holds it (after a call-out
    // closed, say), so the window remembers the editor for its focus-in.
    editor->grabKeyboardFocus();
    ASSERT_TRUE (editor->hasKeyboardFocus (false));
    window.peer().handleFocusLoss();

    // A click in the name field comes before the window's focus-in.
    editor->showSavePresetDialog();
    settle();
    auto* nameDialog = topContent<KexDialog::PresetNameContent> (*editor);
    ASSERT_NE (nameDialog, nullptr);
    auto& field = nameDialog->getTextEditor();
    input.click (field);
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    window.peer().handleFocusGain();
    EXPECT_TRUE (field.hasKeyboardFocus (false)) << "the focus-in leaves the focus in the name field";

    // The editor given the focus while the dialog is open hands it back too.
    editor->grabKeyboardFocus();
    EXPECT_TRUE (field.hasKeyboardFocus (false));

    // Ctrl+A selects the proposed name, so the typed "Mine" replaces it rather than being added to
    // it.
    press (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a'));
    for (auto c : juce::String ("Mine"))
        press (juce::KeyPress ((int) c, {}, c));
    EXPECT_EQ (field.getText(), "Mine");
    // Return in the field confirms the dialog as the confirm button would; the file appears and no
    // dialog is left.
    press (juce::KeyPress (juce::KeyPress::returnKey));
    settle();
    EXPECT_TRUE (userFolder().getChildFile ("Mine.kex").existsAsFile());
    EXPECT_EQ (editor->getDialogCount(), 0);
}

// A second save of "Warm" with a changed gain must ask before replacing the file.
TEST_F (PresetFlows, SavingOverAUserPresetAsksBeforeOverwriting)
{
    saveAs ("Warm");
    settle();
    const auto file = userFolder().getChildFile ("Warm.kex");
    const auto saved = file.loadFileAsString();

    // The clock and the processor's hold-off are both passed, so that the gain change marks the
    // slot dirty.
    clock.advance (100);
    pastTheProcessorsHoldOff();
    set (ParamIds::outputGain, 0.8f);
    editor->showSavePresetDialog();
    auto* nameDialog = topContent<KexDialog::PresetNameContent> (*editor);
    ASSERT_NE (nameDialog, nullptr);
    // The name dialog proposes the current preset's name, which makes confirming it hit the
    // existing file.
    EXPECT_EQ (nameDialog->getTextEditor().getText(), "Warm");
    answer (1);
    EXPECT_EQ (describeConfirm (*editor), "Overwrite Preset | \"Warm\" already exists. Overwrite it? | OVERWRITE/CANCEL");

    // Cancelling the overwrite leaves the file byte for byte as it was, and the slot stays dirty.
    answer (0);
    settle();
    EXPECT_EQ (file.loadFileAsString(), saved);
    EXPECT_TRUE (processor->isSlotDirty (0));

    saveAs ("Warm");
    // This time the overwrite is confirmed: the file changes, and the gain of 0.8 and the name
    // stay.
    answer (1);
    settle();
    EXPECT_NE (file.loadFileAsString(), saved);
    EXPECT_FLOAT_EQ (value (ParamIds::outputGain), 0.8f);
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Warm ");
    EXPECT_EQ (editor->getDialogCount(), 0);
}

TEST_F (PresetFlows, AnUnusableNameIsRefusedBeforeAnyFileWork)
{
    const auto before = userFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size();
    saveAs ("???");
    EXPECT_EQ (describeConfirm (*editor), "Invalid Name | This preset name can't be used. Please choose another name. | OK");
    EXPECT_EQ (userFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
    EXPECT_EQ (processor->getSlotPresetId (0), "Factory/Default");

    // Cancelling the name dialog does nothing at all.
    answer (1);
    settle();
    editor->showSavePresetDialog();
    answer (0);
    settle();
    EXPECT_EQ (editor->getDialogCount(), 0);
}

TEST_F (PresetFlows, ASaveThatFailsOnDiskSaysSoAndLeavesTheSlotAndListAlone)
{
    editor->loadPreset ("Factory/Garage Days");
    const auto factoryFile = presetsRoot().getChildFile ("Factory/Garage Days.kex");
    const auto factoryText = factoryFile.loadFileAsString();
    // The User folder is replaced by a plain file of the same name, so any write into it must
    // fail.
    ASSERT_TRUE (userFolder().deleteRecursively());
    ASSERT_TRUE (userFolder().replaceWithText ("not a folder"));
    const auto listSize = editor->getPresetList().size();

    saveAs ("Mine");
    EXPECT_EQ (describeConfirm (*editor), "Preset not saved | tramlo can't write to its presets folder. Check the folder "
                                          "permissions; your preset wasn't saved. | OK");
    EXPECT_EQ (processor->getSlotPresetId (0), "Factory/Garage Days");
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Garage Days ");
    // After the failure, the slot, the display, the list size, the blocking file and the factory
    // preset are all unchanged.
    EXPECT_EQ (editor->getPresetList().size(), listSize);
    EXPECT_EQ (userFolder().loadFileAsString(), "not a folder");
    EXPECT_EQ (factoryFile.loadFileAsString(), factoryText);
}

// Deleting is offered twice. Cancel leaves the file; confirming from the browser's last row, the
// delete row, removes it.
TEST_F (PresetFlows, DeletingAUserPresetAsksThenFallsBackToDefault)
{
    saveAs ("Warm");
    settle();
    const auto file = userFolder().getChildFile ("Warm.kex");

    editor->confirmDeleteCurrentPreset();
    EXPECT_EQ (describeConfirm (*editor),
               "Delete Preset | Are you sure you want to permanently delete\n\"Warm\"? | DELETE/CANCEL");
    answer (0);
    settle();
    EXPECT_TRUE (file.existsAsFile());

    // From the browser's row this time.
    editor->togglePresetBrowser();
    auto* content = calloutContent (editor->getPresetBrowser());
    ASSERT_NE (content, nullptr);
    content->clickRow ((int) content->getShownRows().size() - 1);
    answer (1);
    settle();
    EXPECT_FALSE (file.exists());
    // After the delete, the slot falls back to Factory/Default and the preset is gone from the
    // list.
    EXPECT_EQ (processor->getSlotPresetId (0), "Factory/Default");
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Default ");
    for (const auto& entry : editor->getPresetList())
        EXPECT_NE (entry.id, "User/Warm");
}

TEST_F (PresetFlows, TheDeleteMessagesNoBrowserPathReachesStillSayTheirPiece)
{
    // The browser never offers delete on a factory preset; the function
    // still answers for it, for an empty id and for a failed delete.
    editor->confirmDeleteCurrentPreset();
    EXPECT_EQ (describeConfirm (*editor), "Delete Preset | Factory presets cannot be deleted. | OK");
    answer (1);
    settle();

    // Clearing the editor's mirror of the slot id gives the empty-id case.
    editor->setSlotPresetIdMirror (0, {});
    editor->confirmDeleteCurrentPreset();
    EXPECT_EQ (describeConfirm (*editor), "Delete Preset | No preset selected. Select a preset to delete. | OK");
    answer (1);
    settle();

    editor->setSlotPresetIdMirror (0, "User/Ghost");
    // Calling the confirmed step directly for an id with no file on disk reaches the failed-delete
    // message.
    editor->deleteCurrentPresetConfirmed (1);
    EXPECT_EQ (describeConfirm (*editor), "Delete Preset | We couldn't delete this preset. Please try again. | OK");

    // The browser's delete row on a factory preset only closes the browser.
    answer (1);
    settle();
    editor->setSlotPresetIdMirror (0, "Factory/Default");
    editor->togglePresetBrowser();
    auto* content = calloutContent (editor->getPresetBrowser());
    ASSERT_NE (content, nullptr);
    // The delete row on a factory preset closes the browser and opens no dialog.
    content->clickRow ((int) content->getShownRows().size() - 1);
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);
    EXPECT_EQ (editor->getDialogCount(), 0);
}
