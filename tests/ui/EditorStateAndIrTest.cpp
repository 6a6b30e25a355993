// The A/B state menu with the process-wide state clipboard (two processors
// and editors in one process), and the cab IR list with the user-IR chooser.
#include "EditorFlowSupport.h"

#include "../unit/IrFileWriter.h"

#include "content/UserCabLibraries.h"
#include "editor/PresetBrowser.h"
#include "editor/StateClipboard.h"
#include "uikit/KexStateMenu.h"

using namespace flowtest;
using Kind = KexDialog::PresetCalloutContent::RowKind;

namespace
{
// Returns the first direct child of the call-out box that is a KexStateMenu. It returns null for a
// null box or when no child has that type, so callers ASSERT_NE before using the result.
KexDialog::KexStateMenu* menuOf (juce::CallOutBox* box)
{
    if (box != nullptr)
        for (auto* child : box->getChildren())
            if (auto* menu = dynamic_cast<KexDialog::KexStateMenu*> (child))
                return menu;
    return nullptr;
}

// Goes through the button's onRightClick callback, not through mouse events, with the event placed
// 5,5 inside the button. The assertion fails the test when no handler is set.
void rightClick (BarButton& button)
{
    ASSERT_TRUE (button.onRightClick != nullptr);
    button.onRightClick (dialogtest::mouseAt (button, { 5, 5 }));
}

// Sends only a mouseDown, with no mouseUp, at 5,5 inside the selector's combo box. The tests use
// this press alone to open the cab IR list.
void clickCombo (tlo::CabSelector& selector)
{
    auto& combo = selector.getComboBox();
    combo.mouseDown (dialogtest::mouseAt (combo, { 5, 5 }));
}

// Writes three IR files into a fresh test folder, with names that lead with 1, 2 and 3. It returns
// the folder as a one-element array, the form startUserIrLoad takes for a chosen selection; the
// tests pass an empty array for a cancelled choice.
juce::Array<juce::File> threeIrFolder()
{
    const auto folder = testing_support::makeTestFolder ("three irs");
    for (const auto* name : { "1 first.wav", "2 second.wav", "3 third.wav" })
        testing_support::writeIr (folder.getChildFile (name));
    return { folder };
}

// Counts every visible top-level desktop component whose name equals the title. The chooser titles
// carry the cab number, so the tests can tell a dialog for CAB 1 from one for CAB 2.
int visibleDialogWindowsTitled (const juce::String& title)
{
    int n = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->getName() == title && c->isVisible())
            ++n;
    return n;
}
} // namespace

//==============================================================================
struct AbStateMenu : EditorFlow
{
    // The state clipboard is process-wide, so it is cleared on both construction and destruction.
    // Otherwise one test's copy would enable Paste in the next test.
    AbStateMenu() { destroyStateClipboard(); }
    ~AbStateMenu() override { destroyStateClipboard(); }

    // A second plug-in instance in the same process.
    void openSecond()
    {
        // A second processor and editor in the same process share nothing with the fixture's pair
        // except the state clipboard.
        second = std::make_unique<TramloAudioProcessor>();
        secondEditor = std::make_unique<TramloAudioProcessorEditor> (*second);
    }

    // The editor is built on a reference to its processor, so the editor is destroyed before the
    // processor.
    void TearDown() override
    {
        secondEditor.reset();
        second.reset();
    }

    std::unique_ptr<TramloAudioProcessor> second;
    std::unique_ptr<TramloAudioProcessorEditor> secondEditor;
};

TEST_F (AbStateMenu, RightClickOnBReplacesAsMenuAndNamesItsCopyTheOtherWay)
{
    // Slot B is made active first, so loadPreset lands in slot B and slot A keeps Factory/Default,
    // as the later ASSERT_EQ expects.
    editor->buttonClicked (&editor->getSlotBButton());
    editor->loadPreset ("Factory/Garage Days");
    rightClick (editor->getSlotAButton());
    auto* aBox = editor->getStateMenu();
    auto* aMenu = menuOf (aBox);
    ASSERT_NE (aMenu, nullptr);
    EXPECT_EQ (aMenu->getFirstItem().getButtonText(), "Copy A to B");
    EXPECT_EQ (aMenu->getBounds().getWidth(), 160);
    EXPECT_EQ (aMenu->getBounds().getHeight(), 128);
    EXPECT_TRUE (aBox->isCurrentlyModal (false));

    // The SafePointer lets the test look at slot A's box after the next right click without
    // touching a deleted component. The box may already be gone by then, hence the null check.
    const juce::Component::SafePointer<juce::CallOutBox> fading (aBox);
    // A right click on B while A's menu is still open replaces that menu instead of stacking a
    // second one.
    rightClick (editor->getSlotBButton());
    // The fading menu is no longer modal, so the click that closed it reaches
    // its target at once.
    if (fading != nullptr)
    {
        EXPECT_FALSE (fading->isCurrentlyModal (false));
    }
    auto* bMenu = menuOf (editor->getStateMenu());
    ASSERT_NE (bMenu, nullptr);
    // The new box differs from the fading one, so getStateMenu already points at B's menu.
    EXPECT_NE (editor->getStateMenu(), fading.getComponent());
    EXPECT_EQ (bMenu->getFirstItem().getButtonText(), "Copy B to A");
    EXPECT_EQ (bMenu->getCopyItem().getButtonText(), "Copy state");
    EXPECT_EQ (bMenu->getPasteItem().getButtonText(), "Paste state");
    EXPECT_EQ (bMenu->getResetItem().getButtonText(), "Reset to default");

    // "Copy B to A" copies and the menu closes itself.
    ASSERT_EQ (processor->getSlotPresetId (0), "Factory/Default");
    // Calling onClick runs the item's action without any mouse input.
    bMenu->getFirstItem().onClick();
    EXPECT_EQ (processor->getSlotPresetId (0), "Factory/Garage Days");
    EXPECT_EQ (editor->getSlotPresetIdMirror (0), "Factory/Garage Days");
    EXPECT_EQ (editor->getStateMenu(), nullptr);
    // Switching back to A shows the copied preset name; the display pads the name with a space on
    // each side.
    editor->buttonClicked (&editor->getSlotAButton());
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Garage Days ");
}

TEST_F (AbStateMenu, PasteIsOffInAFreshProcessAndOnInEveryInstanceAfterACopyInOne)
{
    openSecond();
    rightClick (editor->getSlotAButton());
    ASSERT_NE (menuOf (editor->getStateMenu()), nullptr);
    EXPECT_FALSE (menuOf (editor->getStateMenu())->getPasteItem().isEnabled());
    rightClick (secondEditor->getSlotBButton());
    ASSERT_NE (menuOf (secondEditor->getStateMenu()), nullptr);
    EXPECT_FALSE (menuOf (secondEditor->getStateMenu())->getPasteItem().isEnabled());

    // After Copy the menu closes, and because the clipboard is process-wide, Paste becomes enabled
    // in the second editor's menus as well as in this one's.
    menuOf (editor->getStateMenu())->getCopyItem().onClick();
    EXPECT_EQ (editor->getStateMenu(), nullptr);

    rightClick (secondEditor->getSlotBButton());
    EXPECT_TRUE (menuOf (secondEditor->getStateMenu())->getPasteItem().isEnabled());
    rightClick (editor->getSlotBButton());
    EXPECT_TRUE (menuOf (editor->getStateMenu())->getPasteItem().isEnabled());

    // Something that is not a state of this plug-in is never offered.
    {
        // Eleven bytes of text that is not a plugin state are written under the clipboard's own
        // lock, the same lock the editors use. Both the menu item and pasteStateToSlot must then
        // refuse it.
        auto& clipboard = getStateClipboard();
        const juce::ScopedLock guard (clipboard.lock);
        clipboard.stateData.replaceAll ("not a state", 11);
    }
    rightClick (secondEditor->getSlotAButton());
    EXPECT_FALSE (menuOf (secondEditor->getStateMenu())->getPasteItem().isEnabled());
    EXPECT_FALSE (secondEditor->pasteStateToSlot (0));
}

TEST_F (AbStateMenu, APasteIntoTheInactiveSlotWaitsForTheSwitch)
{
    openSecond();
    editor->loadPreset ("Factory/Garage Days");
    const float copiedOutput = 0.123f;
    pastTheProcessorsHoldOff();
    set (ParamIds::outputGain, copiedOutput);
    ASSERT_TRUE (processor->isSlotDirty (0));
    // Slot 0 is dirty, so the copy carries the edited output gain as well as the preset id; the
    // check against copiedOutput after the switch depends on this.
    ASSERT_TRUE (editor->copySlotToClipboard (0));

    // The second instance's live output gain and slot 0 id are recorded so the test can show that
    // a paste into the inactive slot leaves them alone.
    auto& other = editortest::parameter (*second, ParamIds::outputGain);
    const float liveBefore = other.getValue();
    const auto liveId = second->getSlotPresetId (0);

    rightClick (secondEditor->getSlotBButton());
    auto* menu = menuOf (secondEditor->getStateMenu());
    ASSERT_NE (menu, nullptr);
    // Pasting into B while A is active changes only slot 1's stored id. The live parameter, slot 0
    // and the display stay as they were.
    menu->getPasteItem().onClick();
    EXPECT_FLOAT_EQ (other.getValue(), liveBefore);
    EXPECT_EQ (second->getSlotPresetId (0), liveId);
    EXPECT_EQ (second->getSlotPresetId (1), "Factory/Garage Days");
    EXPECT_EQ (secondEditor->getPresetDisplay().getButtonText(), " Default ");

    // Only switching to B applies the pasted state. The trailing asterisk shows that the edited
    // gain came across along with the preset id.
    secondEditor->buttonClicked (&secondEditor->getSlotBButton());
    EXPECT_NEAR (other.getValue(), copiedOutput, 1e-6);
    EXPECT_EQ (secondEditor->getPresetDisplay().getButtonText(), " Garage Days * ");
}

TEST_F (AbStateMenu, ResetShowsDefaultAndASlotWithoutIdIsCopiedAsTheDefault)
{
    editor->loadPreset ("Factory/Garage Days");
    rightClick (editor->getSlotAButton());
    menuOf (editor->getStateMenu())->getResetItem().onClick();
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Default ");
    EXPECT_EQ (processor->getSlotPresetId (0), "Factory/Default");

    // With the slot id cleared, a copy still records Factory/Default. Its baseline holds one entry
    // per tracked parameter, ParamIds::numTracked in all.
    processor->setSlotPresetId (0, "");
    ASSERT_TRUE (editor->copySlotToClipboard (0));
    auto& clipboard = getStateClipboard();
    // The clipboard is read under its lock, just as it is written.
    const juce::ScopedLock guard (clipboard.lock);
    EXPECT_EQ (clipboard.presetId, "Factory/Default");
    EXPECT_EQ (clipboard.baseline.size(), (size_t) ParamIds::numTracked);
}

//==============================================================================
TEST (CabIrListGeometry, UnderTheSelectorOrAboveItButNeverOverTheTopBar)
{
    struct Case
    {
        juce::Rectangle<int> selector;
        int rows, editorHeight;
        juce::Rectangle<int> expected;
    };
    // Each case gives a selector, a row count and an editor height, with a top bar of 64. Below:
    // 88+40+6 gives 134 for 28 rows (288 high). Above when below does not fit: 500-6-288 gives
    // 206, or 500-6-176 gives 318 for 6 rows. Clamped: 250-6-288 is under 64, so the list sits at
    // 64. A bottom edge exactly at the editor height still fits: 386+176=562 with height 562 opens
    // below, but height 561 gives 340-6-176=158.
    for (const auto& c : { Case { { 44, 88, 384, 40 }, 28, 640, { 44, 134, 384, 288 } },
                           Case { { 44, 500, 384, 40 }, 28, 640, { 44, 206, 384, 288 } },
                           Case { { 44, 500, 384, 40 }, 6, 640, { 44, 318, 384, 176 } },
                           Case { { 44, 250, 384, 40 }, 28, 400, { 44, 64, 384, 288 } },
                           Case { { 44, 340, 384, 40 }, 6, 562, { 44, 386, 384, 176 } }, Case { { 44, 340, 384, 40 }, 6, 561, { 44, 158, 384, 176 } } })
        EXPECT_EQ (cabIrListBounds (c.selector, c.rows, c.editorHeight, 64), c.expected) << c.selector.toString();
}

TEST (CabIrListRows, FactoryAndUserModes)
{
    juce::StringArray names;
    for (int i = 1; i <= 25; ++i)
        names.add ("CAB " + juce::String (i));
    // 25 factory names with cab 4 selected give 28 rows: Select, Reload, a separator, then the 25
    // cabs. Cab n sits at row n+2, so row 6 holds id "4".
    auto rows = buildCabIrRows (names, 4, false);
    ASSERT_EQ (rows.size(), 28u);
    EXPECT_EQ (rows[0].id, "Select User IRs");
    EXPECT_TRUE (rows[0].enabled);
    EXPECT_EQ (rows[1].id, "Reload Factory IRs");
    // In factory mode "Reload Factory IRs" is shown but disabled.
    EXPECT_FALSE (rows[1].enabled);
    EXPECT_EQ (rows[2].kind, Kind::separator);
    EXPECT_EQ (rows[6].id, "4");
    EXPECT_EQ (rows[6].text, "CAB 4");
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i].current, i == 6) << i;

    // User mode with three IRs gives 6 rows. Reload is enabled there, and IR 1 is current at row
    // 3.
    rows = buildCabIrRows ({ "a", "b", "c" }, 1, true);
    ASSERT_EQ (rows.size(), 6u);
    EXPECT_TRUE (rows[1].enabled);
    EXPECT_TRUE (rows[3].current);
}

using CabIrList = EditorFlow;

TEST_F (CabIrList, AClickOnTheComboOpensTheFactoryListUnderTheSelector)
{
    auto& selector = editor->getCabView()->getSelector (1);
    clickCombo (selector);
    auto* box = editor->getCabIrMenu();
    auto* content = calloutContent (box);
    ASSERT_NE (content, nullptr);
    const auto& rows = content->getShownRows();
    ASSERT_EQ (rows.size(), 28u);
    EXPECT_FALSE (rows[1].enabled);
    // Row index is the selected cab plus 2, the same cab-to-row layout that buildCabIrRows
    // produces.
    EXPECT_TRUE (rows[(size_t) selector.getSelectedCab() + 2].current);
    const auto selectorInEditor = editor->getLocalArea (&selector, selector.getLocalBounds());
    // The list opens 6 px under the selector, in editor coordinates, with the selector's x and
    // width. For 28 rows it is 288 high.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (selectorInEditor.getX(), selectorInEditor.getBottom() + 6,
                                                       selectorInEditor.getWidth(), 288));
    EXPECT_TRUE (selector.isMenuOpen());

    // A second click on the same combo opens no second list; the disabled row
    // leaves the list open.
    clickCombo (selector);
    // A second press on the same combo keeps the same box, and a click on disabled row 1 leaves it
    // open.
    EXPECT_EQ (editor->getCabIrMenu(), box);
    content->clickRow (1);
    EXPECT_EQ (editor->getCabIrMenu(), box);

    // Choosing factory cabinet 3 selects it and closes the list.
    content->clickRow (5);
    EXPECT_EQ (selector.getSelectedCab(), 3);
    EXPECT_EQ (editor->getCabIrMenu(), nullptr);
    EXPECT_FALSE (selector.isMenuOpen());

    // Near the bottom the list opens above, never over the top bar.
    selector.setTopLeftPosition (selector.getX(), 480);
    editor->showCabIrMenu (selector);
    const auto lowered = editor->getLocalArea (&selector, selector.getLocalBounds());
    EXPECT_EQ (editor->getCabIrMenu()->getBounds(), juce::Rectangle<int> (lowered.getX(), lowered.getY() - 294, lowered.getWidth(), 288));
    selector.setTopLeftPosition (selector.getX(), 200);
    // With the editor 420 high and the selector at 200, the list fits neither below nor above the
    // top bar, so it is pinned at y 64.
    editor->setSize (editor->getWidth(), 420);
    editor->showCabIrMenu (selector);
    EXPECT_EQ (editor->getCabIrMenu()->getY(), 64);
}

TEST_F (CabIrList, AClickRightAfterEscapeClosedTheListOpensANewOne)
{
    auto& selector = editor->getCabView()->getSelector (1);
    clickCombo (selector);
    auto* box = editor->getCabIrMenu();
    ASSERT_NE (box, nullptr);

    // Escape hides the box at once; the framework deletes it a moment later.
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_FALSE (box->isVisible());
    EXPECT_FALSE (selector.isMenuOpen());

    // The hidden box may still be waiting for deletion. The press must open a new, visible box and
    // mark the selector open again, rather than reuse the hidden one.
    clickCombo (selector);
    auto* reopened = editor->getCabIrMenu();
    ASSERT_NE (reopened, nullptr);
    EXPECT_NE (reopened, box);
    EXPECT_TRUE (reopened->isVisible());
    EXPECT_TRUE (selector.isMenuOpen());
}

TEST_F (CabIrList, AChosenFolderBecomesTheUserLibraryAndItsListPicksUserIrs)
{
    auto& libraries = processor->getUserCabLibraries();
    auto& selector = editor->getCabView()->getSelector (1);

    // A cancelled choice changes nothing.
    editor->startUserIrLoad (1, {});
    testing_support::pumpMessages (50);
    EXPECT_EQ (libraries.getSelectedIndex (1), 0);
    EXPECT_FALSE (selector.isUserMode());

    editor->startUserIrLoad (1, threeIrFolder());
    // The load finishes through the message loop, so the test pumps messages until cab 1 reports a
    // user library. refresh then puts the selector into user mode.
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return libraries.getSelectedIndex (1) > 0; }));
    selector.refresh();

    clickCombo (selector);
    auto* content = calloutContent (editor->getCabIrMenu());
    ASSERT_NE (content, nullptr);
    const auto& rows = content->getShownRows();
    // Three IRs give 6 rows, and the list is 176 high, the height the geometry cases use for 6
    // rows.
    ASSERT_EQ (rows.size(), 6u);
    EXPECT_TRUE (rows[1].enabled);
    EXPECT_EQ (editor->getCabIrMenu()->getHeight(), 176);
    EXPECT_EQ (rows[4].id, "2");

    content->clickRow (4);
    // Row 4 holds user IR 2, because user IRs start at row 3. The library index and the selector's
    // cab both become 2.
    EXPECT_EQ (libraries.getSelectedIndex (1), 2);
    EXPECT_EQ (selector.getSelectedCab(), 2);

    // "Reload Factory IRs" drops the library.
    clickCombo (selector);
    content = calloutContent (editor->getCabIrMenu());
    ASSERT_NE (content, nullptr);
    // Row 1 ("Reload Factory IRs") sets the library index back to 0 and the selector back to
    // factory mode.
    content->clickRow (1);
    EXPECT_EQ (libraries.getSelectedIndex (1), 0);
    EXPECT_FALSE (selector.isUserMode());
}

TEST_F (CabIrList, SelectUserIrsOpensOneFileBrowserAtMost)
{
    TRAMLO_REQUIRE_DESKTOP();
    // The chooser is a real window counted among the desktop's components, so the editor needs a
    // window on a desktop.
    desktop::Window window (*editor);
    auto& selector = editor->getCabView()->getSelector (2);
    clickCombo (selector);
    auto* content = calloutContent (editor->getCabIrMenu());
    ASSERT_NE (content, nullptr);
    // Row 0 ("Select User IRs") closes the list and opens one chooser, titled with the selector's
    // cab number.
    content->clickRow (0);
    EXPECT_EQ (editor->getCabIrMenu(), nullptr);
    auto* chooser = editor->getUserIrChooser();
    ASSERT_NE (chooser, nullptr);
    EXPECT_EQ (visibleDialogWindowsTitled ("Select user IRs for CAB 2"), 1);

    // A second request while the dialog shows is ignored; the list itself
    // still opens.
    editor->chooseUserIrs (2);
    editor->chooseUserIrs (1);
    EXPECT_EQ (editor->getUserIrChooser(), chooser);
    EXPECT_EQ (visibleDialogWindowsTitled ("Select user IRs for CAB 2"), 1);
    EXPECT_EQ (visibleDialogWindowsTitled ("Select user IRs for CAB 1"), 0);
    clickCombo (selector);
    EXPECT_NE (editor->getCabIrMenu(), nullptr);

    // The dialog's completion (cancelled) lets the next request open one.
    editor->startUserIrLoad (2, {});
    EXPECT_FALSE (editor->hasUserIrChooser());
    testing_support::pumpMessagesUntil ([] { return visibleDialogWindowsTitled ("Select user IRs for CAB 2") == 0; });
    EXPECT_EQ (visibleDialogWindowsTitled ("Select user IRs for CAB 2"), 0);
    EXPECT_EQ (processor->getUserCabLibraries().getSelectedIndex (2), 0);
}

TEST_F (CabIrList, ClosingTheEditorWithEverythingOpenLeavesNoCallbackBehind)
{
    // On the desktop, as in a host, when there is one.
    editor->startUserIrLoad (2, threeIrFolder());
    const bool withDesktop = desktop::available();
    std::unique_ptr<desktop::Window> window;
    if (withDesktop)
    {
        window = std::make_unique<desktop::Window> (*editor);
        editor->chooseUserIrs (1);
        ASSERT_TRUE (editor->hasUserIrChooser());
    }
    // With the save dialog, cab IR list, state menu and preset browser all open, the window and
    // then the editor are destroyed before any posted message runs. Any callback left behind would
    // then run against a destroyed editor.
    editor->showSavePresetDialog();
    editor->showCabIrMenu (editor->getCabView()->getSelector (1));
    ASSERT_NE (editor->getCabIrMenu(), nullptr);
    rightClick (editor->getSlotAButton());
    editor->togglePresetBrowser();

    window.reset();
    editor.reset();
    testing_support::pumpPostedMessages();
    if (withDesktop)
    {
        testing_support::pumpMessagesUntil ([] { return visibleDialogWindowsTitled ("Select user IRs for CAB 1") == 0; });
        EXPECT_EQ (visibleDialogWindowsTitled ("Select user IRs for CAB 1"), 0);
    }
    // The cab 2 load started at the top still lands in the processor's libraries after the editor
    // is gone.
    testing_support::pumpMessagesUntil ([this] { return processor->getUserCabLibraries().getSelectedIndex (2) > 0; });
}
