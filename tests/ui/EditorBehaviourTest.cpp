// What the editor does on its own: keys through its focused window, the
// commands and buttons of the top bar and the side panels, the dirty-display
// mutes, bypass, the user-IR message dialog, the notice of a sample rate the
// processor does not run at, the channel-mode button following the input
// layout, ALIGN while a library loads, and the side panels' fades.
#include "EditorTestSupport.h"
#include "PixelProbes.h"

#include "../unit/IrFileWriter.h"

#include "content/UserCabLibraries.h"
#include "editor/EditorCommands.h"
#include "plugin/ProductLinks.h"
#include "uikit/DialogContents.h"
#include "uikit/UiClock.h"
#include "uikit/UiShortcuts.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
// Fixture with one processor per test. The editor is built only when open() is called, so a test
// can first set up processor state, such as queued user-IR messages or a refused sample rate, that
// the editor's constructor then finds.
struct EditorBehaviour : ::testing::Test
{
    // Declared before the editor, so it is destroyed after it, since members are destroyed in
    // reverse order of declaration.
    TramloAudioProcessor processor;
    std::unique_ptr<TramloAudioProcessorEditor> editor;

    // Builds a fresh editor on the fixture's processor. Calling it again replaces the previous
    // editor, as the queued-messages test does after editor.reset().
    TramloAudioProcessorEditor& open()
    {
        // Sets both bits on the processor before construction, so each test's editor starts with
        // shortcuts known and enabled. The shortcuts-button test writes the shared setting off and
        // on.
        processor.setUiShortcutState (kexUiShortcuts::knownBit | kexUiShortcuts::enabledBit);
        editor = std::make_unique<TramloAudioProcessorEditor> (processor);
        return *editor;
    }

    // Steps the clock until the editor's dialogs have finished their fades.
    static void stepDialogFades (TramloAudioProcessorEditor& e, Kestrix::ui::ManualClock& clock)
    {
        // Forty ticks of 16 ms advance the manual clock by 640 ms in total. Every child that is
        // also a juce::Timer has its callback called directly, whether or not it is running, so
        // fades finish without a message loop.
        for (int i = 0; i < 40; ++i)
        {
            clock.advance (16);
            for (auto* c : e.getChildren())
                if (auto* timer = dynamic_cast<juce::Timer*> (c))
                    timer->timerCallback();
        }
    }

    // Returns the content of the top dialog as a ConfirmContent, or null. It is null when no
    // dialog is open or when the top dialog's first child is some other kind of content.
    static KexDialog::ConfirmContent* topConfirm (TramloAudioProcessorEditor& e)
    {
        auto* top = e.getTopDialog();
        // The host's first child is taken to be its content. dynamic_cast gives null rather than a
        // bad pointer, so callers can ASSERT_NE on the result.
        return top == nullptr ? nullptr : dynamic_cast<KexDialog::ConfirmContent*> (top->getChildComponent (0));
    }
};

// Reads dirtiness from what the user sees: after trimming whitespace, the preset display's text
// ends with "*".
bool presetDisplayDirty (TramloAudioProcessorEditor& e)
{
    // Trimming first means a trailing space after the star still counts as dirty.
    return e.getPresetDisplay().getButtonText().trim().endsWith ("*");
}

// Key code and text character are both c. Upper-case keys need the caller to pass both 'B' and
// Shift, because nothing here derives one from the other.
juce::KeyPress key (juce::juce_wchar c, juce::ModifierKeys mods = {})
{
    return juce::KeyPress ((int) c, mods, c);
}

// A mouse event at the middle of a 64 x 64 component, for direct calls.
juce::MouseEvent mouseAt (juce::Component& target, juce::ModifierKeys mods = {}, int clicks = 1)
{
    // (32, 32) is the middle only of a 64 x 64 component. For the 128 x 64 logo it is simply a
    // point inside it.
    const juce::Point<float> centre (32.0f, 32.0f);
    const auto now = juce::Time::getCurrentTime();
    // Pressure is 1 and the click count is passed through. The knob test uses this to send a
    // double-click (clicks 2) and Alt-modified press and release events. The target is both the
    // event component and the originator.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target,
                             &target, now, centre, now, clicks, false);
}

// Modifier sets shared by the key table and the key presses below.
const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
const juce::ModifierKeys shiftKey { juce::ModifierKeys::shiftModifier };
} // namespace

//==============================================================================
TEST (EditorKeys, KeyTable)
{
    // The default context, under which plain letters map to commands. The braced contexts further
    // down set three flags whose meaning the case names give: a dialog open, a text field focused,
    // and shortcuts enabled.
    const ShortcutContext free {};
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        ShortcutContext context;
        int command;
    };
    // An expected command of 0 means the key maps to nothing. This covers bare arrows, an unbound
    // letter, Ctrl or Alt held, Ctrl+Shift+Right, and the three blocking contexts.
    const Case cases[] = {
        { "i", key ('i'), free, toggleInfoPanelCommand },
        { "I", key ('I', shiftKey), free, toggleInfoPanelCommand },
        { "a", key ('a'), free, switchSlotCommand },
        { "b", key ('b'), free, toggleEqBypassCommand },
        { "B", key ('B', shiftKey), free, toggleEqBypassCommand },
        { "c", key ('c'), free, copySlotCommand },
        { "p", key ('p'), free, togglePresetBrowserCommand },
        { "Shift+Right", juce::KeyPress (juce::KeyPress::rightKey, shiftKey, 0), free, nextPresetCommand },
        { "Shift+Left", juce::KeyPress (juce::KeyPress::leftKey, shiftKey, 0), free, previousPresetCommand },
        { "Right alone", juce::KeyPress (juce::KeyPress::rightKey, {}, 0), free, 0 },
        { "Left alone", juce::KeyPress (juce::KeyPress::leftKey, {}, 0), free, 0 },
        { "x", key ('x'), free, 0 },
        { "Ctrl+b", key ('b', ctrl), free, 0 },
        { "Alt+b", key ('b', alt), free, 0 },
        { "Ctrl+Shift+Right", juce::KeyPress (juce::KeyPress::rightKey, ctrl.withFlags (juce::ModifierKeys::shiftModifier), 0), free, 0 },
        { "b with a dialog open", key ('b'), { true, false, true }, 0 },
        { "b in a text field", key ('b'), { false, true, true }, 0 },
        { "b with shortcuts off", key ('b'), { false, false, false }, 0 },
        { "Shift+Right with shortcuts off", juce::KeyPress (juce::KeyPress::rightKey, shiftKey, 0), { false, false, false }, 0 },
    };
    // Streaming c.what names the failing row, because a single EXPECT covers the whole table.
    for (const auto& c : cases)
        EXPECT_EQ (shortcutCommandFor (c.key, c.context), c.command) << c.what;
}

// Sends keys through the real window peer, so focus and parent routing are the ones a host would
// produce.
TEST_F (EditorBehaviour, ShortcutsThroughTheFocusedEditor)
{
    TRAMLO_REQUIRE_DESKTOP();
    auto& e = open();
    desktop::Window window (e);
    Input input { window };

    // A press on the editor's own background takes the keyboard focus.
    window.mouse (e, { 400, 5 });
    window.mouse (e, { 400, 5 }, desktop::leftButton);
    window.mouse (e, { 400, 5 });
    ASSERT_TRUE (e.hasKeyboardFocus (true));
    // Hands each key to the peer as the platform would, so it reaches the focused component first.
    auto press = [&] (const juce::KeyPress& k) { window.peer().handleKeyPress (k); };

    // B: one gesture around one value.
    {
        // HostView records what the host sees for this parameter as "begin", "value x", "end"
        // strings.
        HostView host (processor, ParamIds::cabEqBypass);
        const auto before = normalised (processor, ParamIds::cabEqBypass);
        press (key ('b'));
        EXPECT_NE (normalised (processor, ParamIds::cabEqBypass), before);
        // The expected value is the opposite of the starting one, judged against 0.5. For example,
        // a bypass that starts at 0 must produce exactly begin, value 1.00, end.
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin", before < 0.5f ? "value 1.00" : "value 0.00", "end" }));
        // Shift+B maps to the same command as b (see the key table), so it toggles back to the
        // starting value.
        press (key ('B', shiftKey));
        EXPECT_EQ (normalised (processor, ParamIds::cabEqBypass), before) << "upper case toggles back";
    }

    // Keys that must do nothing: Ctrl or Alt held, shortcuts off, a text
    // field with the focus, a dialog open.
    const auto bypass = normalised (processor, ParamIds::cabEqBypass);
    // Ctrl+b and Alt+b both map to no command, so the value taken just before must survive them.
    press (key ('b', ctrl));
    press (key ('b', alt));
    EXPECT_EQ (normalised (processor, ParamIds::cabEqBypass), bypass) << "Ctrl or Alt held";

    // Clears enabledBit but keeps knownBit, so shortcuts are off rather than unset.
    processor.setUiShortcutState (kexUiShortcuts::knownBit);
    press (key ('b'));
    EXPECT_EQ (normalised (processor, ParamIds::cabEqBypass), bypass) << "shortcuts off";
    // Turned back on straight away, so in the next block only the focused text field is what
    // blocks the key.
    processor.setUiShortcutState (kexUiShortcuts::knownBit | kexUiShortcuts::enabledBit);

    {
        // The field lives on the stack and is removed before the block ends, so the editor never
        // holds a child that has been destroyed.
        juce::TextEditor field;
        e.addAndMakeVisible (field);
        field.setBounds (300, 300, 120, 24);
        input.click (field);
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        press (key ('b'));
        EXPECT_EQ (normalised (processor, ParamIds::cabEqBypass), bypass) << "the name field has the focus";
        e.removeChildComponent (&field);
    }
    // A press on the background again takes the focus back from the removed field, leaving the
    // editor focused before the dialog check.
    window.mouse (e, { 400, 5 }, desktop::leftButton);
    window.mouse (e, { 400, 5 });

    // A confirm dialog with no cancel text. Its result callback ignores the choice.
    KexDialog::showConfirmDialog (&e, "T", "m", "OK", {}, [] (int) {});
    ASSERT_EQ (e.getDialogCount(), 1);
    // Focus is forced onto the editor itself. The key still reaches the editor, yet neither b nor
    // i may act while a dialog is registered.
    e.grabKeyboardFocus();
    press (key ('b'));
    press (key ('i'));
    EXPECT_EQ (normalised (processor, ParamIds::cabEqBypass), bypass) << "a dialog is open";
    // The info button staying off shows that i was blocked as well, not only b.
    EXPECT_FALSE (e.getInfoButton().getToggleState());
}

TEST_F (EditorBehaviour, KeysIAndAAndCThroughTheFocusedEditor)
{
    TRAMLO_REQUIRE_DESKTOP();
    auto& e = open();
    desktop::Window window (e);
    // Focus is taken directly, without a click, which is enough for keys sent through the peer.
    e.grabKeyboardFocus();
    auto press = [&] (const juce::KeyPress& k) { window.peer().handleKeyPress (k); };

    // I flips "+" once and opens the info panel; again closes it.
    press (key ('i'));
    EXPECT_TRUE (e.getInfoButton().getToggleState());
    EXPECT_EQ (e.getInfoButton().getButtonText(), "-");
    EXPECT_TRUE (e.getInfoPanel().isVisible());
    press (key ('i'));
    EXPECT_FALSE (e.getInfoButton().getToggleState());
    EXPECT_EQ (e.getInfoButton().getButtonText(), "+");
    // The panel stays visible while it fades out. Jumping every animation to its end is what hides
    // it.
    e.getAnimator().cancelAllAnimations (true);
    EXPECT_FALSE (e.getInfoPanel().isVisible());

    // A switches slots without a flash on A or B.
    ASSERT_TRUE (processor.isStateAActive());
    // The flash is hidden first, so its visibility after A shows whether A started a new one.
    e.getClickFlash().setVisible (false);
    press (key ('a'));
    EXPECT_FALSE (processor.isStateAActive());
    EXPECT_TRUE (e.getSlotBButton().active);
    EXPECT_FALSE (e.getSlotAButton().active);
    EXPECT_FALSE (e.getClickFlash().isVisible()) << "key A does not flash";
    press (key ('a'));
    EXPECT_TRUE (processor.isStateAActive());

    // C copies A to B, which flashes twice.
    parameter (processor, ParamIds::push).setValueNotifyingHost (0.7f);
    press (key ('c'));
    EXPECT_TRUE (e.getClickFlash().isVisible());
    // The flash is laid exactly over the slot B button.
    EXPECT_EQ (e.getClickFlash().getBounds(), e.getSlotBButton().getBounds());
    press (key ('a'));
    EXPECT_FALSE (processor.isStateAActive());
    EXPECT_NEAR (normalised (processor, ParamIds::push), 0.7f, 1e-4f) << "slot B now holds A's settings";

    // Shift+Right and Shift+Left flash the arrows they stand for.
    press (juce::KeyPress (juce::KeyPress::rightKey, shiftKey, 0));
    EXPECT_EQ (e.getClickFlash().getBounds(), e.getNextPresetButton().getBounds());
    press (juce::KeyPress (juce::KeyPress::leftKey, shiftKey, 0));
    EXPECT_EQ (e.getClickFlash().getBounds(), e.getPrevPresetButton().getBounds());
}

TEST_F (EditorBehaviour, ClickingAOrBSwitchesAndFlashes)
{
    TRAMLO_REQUIRE_DESKTOP();
    auto& e = open();
    desktop::Window window (e);
    Input input { window };

    // A real click, unlike the key, shows the flash over the clicked slot button.
    input.click (e.getSlotBButton());
    EXPECT_FALSE (processor.isStateAActive());
    EXPECT_TRUE (e.getSlotBButton().active);
    EXPECT_TRUE (e.getClickFlash().isVisible());
    EXPECT_EQ (e.getClickFlash().getBounds(), e.getSlotBButton().getBounds());
    input.click (e.getSlotAButton());
    EXPECT_TRUE (processor.isStateAActive());
    EXPECT_EQ (e.getClickFlash().getBounds(), e.getSlotAButton().getBounds());
}

//==============================================================================
TEST_F (EditorBehaviour, ClipModeCyclesSafeAggroOffWithItsColours)
{
    auto& e = open();
    auto& button = e.getClipModeButton();
    // Starts at index 1, which shows as SAFE. updateClipModeButton syncs the button with the
    // parameter without clicking.
    setChoiceParameterIndex (processor.apvts, ParamIds::clipMode, 1);
    e.updateClipModeButton();

    struct Step
    {
        const char* text;
        int index;
        juce::uint32 fill, textColour;
    };
    // Cycle order from SAFE: AGGRO (index 2), then OFF (index 0), then SAFE (index 1). Each step
    // also gives the expected fill and text colours.
    const Step steps[] = { { "AGGRO", 2, 0xFFE6E7E8, 0xFF000000 }, { "OFF", 0, 0xFF2D2D2D, 0xFFFFFFFF }, { "SAFE", 1, 0xFFE6E7E8, 0xFF000000 } };
    HostView host (processor, ParamIds::clipMode);
    for (const auto& step : steps)
    {
        // Calls the click handler directly, so this test needs no desktop.
        e.buttonClicked (&button);
        EXPECT_EQ (button.getButtonText(), step.text);
        EXPECT_EQ (getChoiceParameterIndex (processor.apvts, ParamIds::clipMode), step.index);
        EXPECT_EQ (button.customFill, step.fill) << step.text;
        EXPECT_EQ (button.customText, step.textColour) << step.text;
    }
    // Three clicks must open three separate host gestures.
    EXPECT_EQ (std::count (host.events.begin(), host.events.end(), "begin"), 3) << "one gesture per click";

    // A host change reaches the button through the poller.
    setFromHost (processor, ParamIds::clipMode, 0.0f, showsText (button, "OFF"));
    // Runs the editor's asynchronous poll synchronously, so the host's change reaches the button
    // text.
    e.handleAsyncUpdate();
    EXPECT_EQ (button.getButtonText(), "OFF");
}

TEST_F (EditorBehaviour, ShortcutsButtonTurnsTheOtherInstanceToo)
{
    auto& first = open();
    // A second, independent processor and editor stand in for another instance in the same
    // process.
    TramloAudioProcessor otherProcessor;
    otherProcessor.setUiShortcutState (kexUiShortcuts::knownBit | kexUiShortcuts::enabledBit);
    TramloAudioProcessorEditor second (otherProcessor);
    ASSERT_TRUE (first.getShortcutsButton().getToggleState());
    ASSERT_TRUE (second.getShortcutsButton().getToggleState());

    // One click in the first editor clears the enabled bit on both processors, turns both buttons
    // off, and writes "0\n" to the shared settings file.
    first.buttonClicked (&first.getShortcutsButton());
    for (auto* p : { &processor, &otherProcessor })
        EXPECT_EQ (p->getUiShortcutState() & kexUiShortcuts::enabledBit, 0);
    for (auto* e : { &first, &second })
    {
        EXPECT_FALSE (e->getShortcutsButton().getToggleState());
        EXPECT_EQ (e->getShortcutsButton().customFill, 0xFF2D2D2Du);
    }
    EXPECT_EQ (kexUiShortcuts::shortcutsSettingsFile ("tramlo").loadFileAsString(), "0\n");

    // Clicking in the second editor turns both back on and writes "1\n", so either instance can
    // drive the shared setting.
    second.buttonClicked (&second.getShortcutsButton());
    for (auto* e : { &first, &second })
    {
        EXPECT_TRUE (e->getShortcutsButton().getToggleState());
        EXPECT_EQ (e->getShortcutsButton().customFill, 0xFFD368ACu);
    }
    EXPECT_EQ (kexUiShortcuts::shortcutsSettingsFile ("tramlo").loadFileAsString(), "1\n");
}

TEST_F (EditorBehaviour, ManualAndWebsiteGoThroughTheOpener)
{
    auto& e = open();
    std::vector<juce::URL> opened;
    // While the opener lives, the manual and website buttons hand their URLs to this lambda, which
    // records them in order.
    productLinks::ScopedOpener opener ([&] (const juce::URL& address) { opened.push_back (address); });

    e.buttonClicked (&e.getManualButton());
    e.buttonClicked (&e.getWebsiteButton());
    ASSERT_EQ (opened.size(), 2u);
    // Compared as text: the framework's URL comparison hands an empty block to memcmp.
    EXPECT_EQ (opened[0].toString (true), productLinks::manualAddress().toString (true));
    // The manual is opened as a local file named manual.html, not as a web address.
    EXPECT_TRUE (opened[0].isLocalFile());
    EXPECT_EQ (opened[0].getLocalFile().getFileName(), "manual.html");
    EXPECT_EQ (opened[1].toString (true), productLinks::websiteAddress().toString (true));
}

TEST (ProductLinks, TheManualLivesInTheBundleThatHoldsTheModule)
{
    // Inside a .vst3 bundle the manual sits in Contents/Resources, two folders up from the
    // module's own folder.
    const juce::File module ("/opt/plugins/tramlo.vst3/Contents/x86_64-linux/tramlo.so");
    EXPECT_EQ (productLinks::manualFileFor (module).getFullPathName(), "/opt/plugins/tramlo.vst3/Contents/Resources/manual.html");
    // A module outside any bundle gets the manual in the same folder as itself.
    const juce::File loose ("/work/build/tests/tramlo_ui_tests");
    EXPECT_EQ (productLinks::manualFileFor (loose).getFullPathName(), "/work/build/tests/manual.html");
    // Checked only when the website constant is empty. In that case WEBSITE falls back to the
    // manual's address.
    if (juce::String (productLinks::websiteUrl).isEmpty())
    {
        EXPECT_EQ (productLinks::websiteAddress().toString (true), productLinks::manualAddress().toString (true))
            << "no web site: WEBSITE opens the manual";
    }
}

//==============================================================================
TEST_F (EditorBehaviour, TrackedChangesRightAfterASwitchOrALoadLeaveTheDisplayClean)
{
    // A manual clock, so the dirty mutes are measured against time the test advances itself.
    Kestrix::ui::ManualClock clock (50000.0);
    auto& e = open();
    // The processor holds its own comparisons off for a moment after the
    // baselines the editor took on opening.
    ASSERT_TRUE (testing_support::waitUntil ([this] { return ! processor.isDirtyCheckSuppressed(); }));

    struct Case
    {
        const char* what;
        int muteMs;
    };
    // Two cases: a 60 ms mute after an A/B switch and an 80 ms mute after a preset load. muteMs
    // also selects which path starts the mute.
    for (const auto& c : { Case { "A/B switch", 60 }, Case { "preset load", 80 } })
    {
        // Back to a clean slot A.
        if (! processor.isStateAActive())
            e.handleCommandMessage (switchSlotCommand);
        // The baseline is recaptured on both the processor and the editor so slot 0 starts clean.
        // Then the test waits for the processor's own suppression to end.
        processor.captureSlotBaseline (0);
        e.recaptureSlotBaseline (0);
        ASSERT_TRUE (testing_support::waitUntil ([this] { return ! processor.isDirtyCheckSuppressed(); }));
        // A full second pushes the clock past any earlier mute, so the clean check reflects only
        // the new baseline.
        clock.advance (1000);
        e.handleAsyncUpdate();
        ASSERT_FALSE (presetDisplayDirty (e)) << c.what;

        if (c.muteMs == 60)
        {
            // Two switches land back on slot A, whose baseline was just captured, and start the
            // switch mute.
            e.handleCommandMessage (switchSlotCommand);
            e.handleCommandMessage (switchSlotCommand);
        }
        else
        {
            // Stands in for a preset load by starting the 80 ms mute directly.
            e.suppressDirtyTracking (c.muteMs);
        }
        // One millisecond before the mute ends, for example 59 ms after a switch. The processor
        // already reports slot 0 dirty, yet the display must stay clean.
        clock.advance (c.muteMs - 1);
        parameter (processor, ParamIds::push).setValueNotifyingHost (0.9f);
        ASSERT_TRUE (processor.isSlotDirty (0)) << c.what << ": the processor sees the change";
        e.handleAsyncUpdate();
        EXPECT_FALSE (presetDisplayDirty (e)) << c.what << ": within the mute";

        // The last millisecond reaches the full mute length, so a change now does mark the
        // display.
        clock.advance (1);
        parameter (processor, ParamIds::push).setValueNotifyingHost (0.8f);
        e.handleAsyncUpdate();
        EXPECT_TRUE (presetDisplayDirty (e)) << c.what << ": after the mute";
        // Push goes back to 0, so the next case starts from a known value.
        parameter (processor, ParamIds::push).setValueNotifyingHost (0.0f);
    }

    // Without a mute the first change marks the display, and going back to
    // the baseline clears it.
    clock.advance (1000);
    processor.captureSlotBaseline (0);
    e.recaptureSlotBaseline (0);
    ASSERT_TRUE (testing_support::waitUntil ([this] { return ! processor.isDirtyCheckSuppressed(); }));
    e.handleAsyncUpdate();
    ASSERT_FALSE (presetDisplayDirty (e));
    // The exact baseline value is kept, so setting it back must clear the star, not only change
    // it.
    const auto baseline = normalised (processor, ParamIds::push);
    parameter (processor, ParamIds::push).setValueNotifyingHost (0.5f);
    e.handleAsyncUpdate();
    EXPECT_TRUE (presetDisplayDirty (e)) << "the first change after the baseline";
    parameter (processor, ParamIds::push).setValueNotifyingHost (baseline);
    e.handleAsyncUpdate();
    EXPECT_FALSE (presetDisplayDirty (e)) << "back at the baseline";

    // The deadline is only ever raised.
    e.suppressDirtyTracking (80);
    e.suppressDirtyTracking (10);
    clock.advance (50);
    EXPECT_TRUE (e.isDirtyTrackingSuppressed());
    clock.advance (30);
    EXPECT_FALSE (e.isDirtyTrackingSuppressed());
}

TEST_F (EditorBehaviour, FastBypassTogglesEndOnTheLastValueAndNeverTouchTheDirtyState)
{
    Kestrix::ui::ManualClock clock;
    auto& e = open();
    // Five quick flips ending on 1, with a single poll afterwards. The editor must show the final
    // value, not replay each flip.
    for (float v : { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f })
        parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (v);
    e.handleAsyncUpdate();
    EXPECT_TRUE (e.isBypassShown());
    EXPECT_EQ (e.getBypassOverlay().getMode(), EphemeralOverlay::Mode::show);
    // Bypass changes never mark the preset as dirty.
    EXPECT_FALSE (presetDisplayDirty (e));

    for (float v : { 0.0f, 1.0f, 0.0f })
        parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (v);
    e.handleAsyncUpdate();
    EXPECT_FALSE (e.isBypassShown());
    const auto& overlay = e.getBypassOverlay();
    // After ending on 0 the overlay is either already hidden or in its hide fade.
    EXPECT_TRUE (! overlay.isVisible() || overlay.getMode() == EphemeralOverlay::Mode::hide) << "fading out or gone";
    EXPECT_FALSE (e.getBypassButton().getToggleState());
}

TEST_F (EditorBehaviour, UserIrMessagesWaitForTheOpenDialogAndShowOnce)
{
    Kestrix::ui::ManualClock clock;
    auto& e = open();
    auto& libraries = processor.getUserCabLibraries();

    // Nothing queued: nothing shown.
    e.changeListenerCallback (&processor);
    EXPECT_EQ (e.getDialogCount(), 0);

    KexDialog::showConfirmDialog (&e, "Save Preset", "m", "OK", "CANCEL", [] (int) {});
    ASSERT_EQ (e.getDialogCount(), 1);
    {
        // pendingMessages is guarded by libraries.lock, so the test queues the two messages under
        // it, as a loader thread would.
        const juce::ScopedLock lock (libraries.lock);
        libraries.pendingMessages.add ("cab 1: 2 IRs are missing");
        libraries.pendingMessages.add ("cab 2: loaded");
    }
    e.changeListenerCallback (&processor);
    EXPECT_EQ (e.getDialogCount(), 1) << "the messages wait while a dialog is open";

    // Confirms the blocking dialog and steps its fade-out. The queued messages then appear through
    // a posted message, which pumpMessagesUntil delivers.
    auto* save = topConfirm (e);
    ASSERT_NE (save, nullptr);
    save->getOkButton().onClick();
    stepDialogFades (e, clock);
    testing_support::pumpMessagesUntil ([&] { return e.getDialogCount() == 1; });
    ASSERT_EQ (e.getDialogCount(), 1) << "shown once the dialog has closed";
    auto* messages = topConfirm (e);
    ASSERT_NE (messages, nullptr);
    EXPECT_EQ (messages->getTitleLabel().getText(), "User IRs");
    // The queued messages are joined in order with a blank line between them, in a single dialog.
    EXPECT_EQ (messages->getMessageLabel().getText(), "cab 1: 2 IRs are missing\n\ncab 2: loaded");
    EXPECT_FALSE (messages->getCancelButton().isVisible()) << "a single OK button";

    messages->getOkButton().onClick();
    stepDialogFades (e, clock);
    testing_support::pumpPostedMessages(); // what the close posted, which shows any messages left
    EXPECT_EQ (e.getDialogCount(), 0) << "shown once";
}

TEST_F (EditorBehaviour, UserIrMessagesQueuedBeforeTheEditorOpensShowWhenItOpens)
{
    Kestrix::ui::ManualClock clock;
    auto& libraries = processor.getUserCabLibraries();
    // Reads the queue under its lock, so it can be polled while loads post messages.
    const auto queued = [&]
    {
        const juce::ScopedLock lock (libraries.lock);
        return ! libraries.pendingMessages.isEmpty();
    };

    // A session saved with a user IR in cab 1 and restored, with no editor
    // open, after the file has gone; the restore's load has finished and its
    // change message has gone out to no one.
    juce::MemoryBlock session;
    {
        // Writes an IR file, then has a separate processor select it for cab 1. Pumping waits
        // until cab 1 reports selected index 1, after which the session is saved.
        const auto ir = testing_support::writeIr (testing_support::makeTestFolder ("session irs").getChildFile ("gone cab.wav"));
        TramloAudioProcessor saved;
        saved.getUserCabLibraries().requestUserLibrary (1, { ir.getFullPathName() });
        ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return saved.getUserCabLibraries().getSelectedIndex (1) == 1; }));
        saved.getStateInformation (session);
        // The file is deleted only after the state is saved, so the restore below finds it
        // missing.
        ASSERT_TRUE (ir.deleteFile());
    }
    // Restores into the fixture's processor while no editor exists. Pumping delivers the restore's
    // change message to nobody, so only the queue holds the news.
    processor.setStateInformation (session.getData(), (int) session.getSize());
    ASSERT_TRUE (testing_support::pumpMessagesUntil (queued));
    testing_support::pumpPostedMessages();

    auto& e = open();
    // The editor's constructor shows what was queued before it opened.
    ASSERT_EQ (e.getDialogCount(), 1) << "the editor shows what was queued before it opened";
    auto* messages = topConfirm (e);
    ASSERT_NE (messages, nullptr);
    EXPECT_EQ (messages->getTitleLabel().getText(), "User IRs");
    EXPECT_EQ (messages->getMessageLabel().getText(),
               "1 IR from this session is missing on this computer (e.g. \"gone cab.wav\"). CAB 1 is back on AGATE I.");
    EXPECT_FALSE (messages->getCancelButton().isVisible()) << "a single OK button";
    // Showing the messages takes them off the queue, which is why the later editor finds nothing.
    EXPECT_FALSE (queued()) << "taken from the queue";

    // A further broadcast while the dialog is open must not stack a second one.
    e.changeListenerCallback (&processor);
    EXPECT_EQ (e.getDialogCount(), 1) << "no second dialog while it is open";
    stepDialogFades (e, clock);
    // Saves a snapshot of the editor with the dialog faded in, as an image to inspect.
    ASSERT_TRUE (pixels::writeScreen (e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f), "editor-user-irs-at-open.png"));

    messages->getOkButton().onClick();
    stepDialogFades (e, clock);
    testing_support::pumpPostedMessages();
    EXPECT_EQ (e.getDialogCount(), 0) << "shown once";

    // Destroys the editor and opens a fresh one on the same processor.
    editor.reset();
    EXPECT_EQ (open().getDialogCount(), 0) << "an editor opened later finds nothing left to show";
}

TEST_F (EditorBehaviour, ARateTheProcessorDoesNotRunAtIsToldOnceForEachRefusal)
{
    Kestrix::ui::ManualClock clock;
    // The rate is prepared before any editor exists, so the new editor must find the refusal on
    // its own.
    processor.prepareToPlay (1.4e6, 512);
    auto& e = open();
    // Checks that exactly one sample-rate notice is shown with the expected text and only an OK
    // button. It then closes it and runs its fade and posted messages. ASSERT failures inside the
    // lambda return only from the lambda.
    const auto closeNotice = [&] (const juce::String& expected)
    {
        ASSERT_EQ (e.getDialogCount(), 1);
        auto* notice = topConfirm (e);
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->getTitleLabel().getText(), "Sample Rate");
        EXPECT_EQ (notice->getMessageLabel().getText(), expected);
        EXPECT_FALSE (notice->getCancelButton().isVisible()) << "a single OK button";
        notice->getOkButton().onClick();
        stepDialogFades (e, clock);
        testing_support::pumpPostedMessages();
        EXPECT_EQ (e.getDialogCount(), 0);
    };

    // An editor opened after the refusal tells it at its next tick.
    e.timerCallback();
    stepDialogFades (e, clock);
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (pixels::writeScreen (image, "editor-rate-notice.png"));
    // 1.4e6 Hz is written as 1.4 MHz.
    closeNotice ("Sample rate not supported: 1.4 MHz. The audio passes through unchanged.");
    // Neither another tick nor a broadcast repeats the same refusal.
    e.timerCallback();
    e.changeListenerCallback (&processor);
    EXPECT_EQ (e.getDialogCount(), 0) << "told once";

    // 2147483647 Hz is 2147.483647 MHz, shown to one decimal as 2147.5. A new refusal is told
    // again at once through the broadcast.
    processor.prepareToPlay (2147483647.0, 512);
    e.changeListenerCallback (&processor);
    closeNotice ("Sample rate not supported: 2147.5 MHz. The audio passes through unchanged.");

    // A prepare the processor runs at ends the refusal; the same rate refused
    // again is told again.
    processor.prepareToPlay (48000.0, 512);
    e.changeListenerCallback (&processor);
    e.timerCallback();
    EXPECT_EQ (e.getDialogCount(), 0);
    // The same rate refused again after an accepted prepare counts as a new refusal and is told
    // again.
    processor.prepareToPlay (2147483647.0, 512);
    e.changeListenerCallback (&processor);
    closeNotice ("Sample rate not supported: 2147.5 MHz. The audio passes through unchanged.");
}

TEST_F (EditorBehaviour, AMonoInputTurnsTheChannelButtonToMonoWithinASecond)
{
    auto& e = open();
    EXPECT_EQ (e.getChannelModeButton().getButtonText(), "DUAL");

    // Switches input bus 0 to mono. setBusesLayout returning true means the layout was accepted.
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    // One timer tick is enough for the button to follow the new layout.
    e.timerCallback();
    EXPECT_EQ (e.getChannelModeButton().getButtonText(), "MONO");
    EXPECT_FALSE (e.getChannelModeButton().isEnabled());
    // While the input is mono the button is disabled and drawn with this fill.
    EXPECT_EQ (e.getChannelModeButton().customFill, 0x8C2D2D2Du);

    // Sets the mode to 1 while mono. After going back to stereo, the button shows that stored mode
    // as SUM and is enabled again.
    parameter (processor, ParamIds::monoStereoMode).setValueNotifyingHost (1.0f);
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    e.timerCallback();
    EXPECT_EQ (e.getChannelModeButton().getButtonText(), "SUM");
    EXPECT_TRUE (e.getChannelModeButton().isEnabled());

    HostView host (processor, ParamIds::monoStereoMode);
    // Clicking from SUM goes to DUAL as one host gesture carrying the value 0.00.
    e.buttonClicked (&e.getChannelModeButton());
    EXPECT_EQ (e.getChannelModeButton().getButtonText(), "DUAL");
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value 0.00", "end" }));
}

//==============================================================================
TEST (EditorAlign, WhatAlignAndRandoShow)
{
    // within delays cab 1 by 0.512 ms. late2 has a negative lag and delays cab 2 instead. noIr
    // carries failure 2. beyond is past the maximum with a lag of -200.
    AlignResult within;
    within.applied = true;
    within.lagSamples = 25;
    within.cab1DelayMs = 0.512f;
    AlignResult late2 = within;
    late2.lagSamples = -3;
    late2.cab1DelayMs = 0.0f;
    late2.cab2DelayMs = 0.0637f;
    AlignResult noIr;
    noIr.failure = 2;
    AlignResult beyond = within;
    beyond.beyondMaximum = true;
    beyond.lagSamples = -200;

    int runs = 0;
    // with wraps a result in a callable that counts its runs. This shows whether planAlignDisplay
    // actually ran the alignment.
    auto with = [&runs] (AlignResult r) { return [&runs, r] { ++runs; return r; }; };

    // Any loading flag set stops the plan before the callable runs. Only the loading markers are
    // set.
    auto d = planAlignDisplay (false, true, false, with (within));
    EXPECT_TRUE (d.loading[0]);
    EXPECT_FALSE (d.loading[1]);
    EXPECT_FALSE (d.aligned);
    EXPECT_EQ (d.delayTextCab, 0);
    EXPECT_EQ (runs, 0) << "nothing else happens while a library loads";
    d = planAlignDisplay (true, true, true, with (within));
    EXPECT_TRUE (d.loading[0] && d.loading[1]);
    EXPECT_FALSE (d.showResult) << "RANDO leaves the read-outs alone";
    EXPECT_EQ (runs, 0);

    // The delay text goes on the cab that was delayed, with a plus sign and three decimals. Later,
    // 0.0637 ms rounds to "+0.064 ms" on cab 2.
    d = planAlignDisplay (false, false, false, with (within));
    EXPECT_EQ (d.delayTextCab, 1);
    EXPECT_EQ (d.delayText, "+0.512 ms");
    EXPECT_FALSE (d.showResult);
    d = planAlignDisplay (false, false, false, with (late2));
    EXPECT_EQ (d.delayTextCab, 2);
    EXPECT_EQ (d.delayText, "+0.064 ms");
    // With the first argument true, the result is shown and no per-cab delay text is chosen.
    d = planAlignDisplay (true, false, false, with (within));
    EXPECT_TRUE (d.showResult);
    EXPECT_FLOAT_EQ (d.resultDelayMs[0], 0.512f);
    EXPECT_EQ (d.delayTextCab, 0);

    // Failure 2 flags selector 2 for NO IR and shows no result.
    d = planAlignDisplay (false, false, false, with (noIr));
    EXPECT_EQ (d.noIrSelector, 2);
    EXPECT_FALSE (d.showResult);
    // Past the maximum, selector 2 gets the MAX flag and the shown delay for cab 1 is 0.
    d = planAlignDisplay (true, false, false, with (beyond));
    EXPECT_EQ (d.maxSelector, 2);
    EXPECT_TRUE (d.showResult);
    EXPECT_EQ (d.resultDelayMs[0], 0.0f);
    // Five runs: one for each call not blocked by a loading library.
    EXPECT_EQ (runs, 5);
}

TEST_F (EditorBehaviour, AlignWhileAUserLibraryLoadsChangesNoDelay)
{
    auto& e = open();
    auto& libraries = processor.getUserCabLibraries();
    const auto delay1 = normalised (processor, ParamIds::cab1Delay), delay2 = normalised (processor, ParamIds::cab2Delay);
    // A progress value of 0.25 on library 1 makes it count as loading for this one call. -1 marks
    // it idle again afterwards.
    libraries.progress[1].store (0.25f);
    e.alignCabs (0, 0, false);
    libraries.progress[1].store (-1.0f);
    EXPECT_TRUE (e.getLastAlignDisplay().loading[1]);
    EXPECT_FALSE (e.getLastAlignDisplay().loading[0]);
    EXPECT_FALSE (e.getLastAlignDisplay().aligned);
    // Both delay parameters are exactly unchanged, because no alignment ran.
    EXPECT_EQ (normalised (processor, ParamIds::cab1Delay), delay1);
    EXPECT_EQ (normalised (processor, ParamIds::cab2Delay), delay2);
    auto* view = e.getCabView();
    // Library index 1 shows on selector 2, so selectors are numbered from 1.
    EXPECT_EQ (view->getSelector (2).getFlashText(), "LOADING");
    EXPECT_TRUE (view->getSelector (1).getFlashText().isEmpty());
    EXPECT_TRUE (view->getDelayReadout (1).getTemporaryText().isEmpty());
    EXPECT_TRUE (view->getDelayReadout (2).getTemporaryText().isEmpty());

    // Idle libraries: ALIGN runs and its delay shows on the delayed cab.
    e.alignCabs (0, 0, false);
    const auto& shown = e.getLastAlignDisplay();
    EXPECT_TRUE (shown.aligned);
    if (shown.delayTextCab != 0)
    {
        EXPECT_EQ (view->getDelayReadout (shown.delayTextCab).getTemporaryText(), shown.delayText);
        EXPECT_TRUE (shown.delayText.startsWith ("+") && shown.delayText.endsWith (" ms")) << shown.delayText;
    }
    else if (shown.noIrSelector != 0)
        EXPECT_EQ (view->getSelector (shown.noIrSelector).getFlashText(), "NO IR");
    else
        EXPECT_EQ (view->getSelector (shown.maxSelector).getFlashText(), "MAX 2 ms");
}

//==============================================================================
TEST_F (EditorBehaviour, LinksPanelFadesReverseAndTheClickAwayWaitsForTheFadeOut)
{
    auto& e = open();
    // Opening the links panel also shows the click-away layer that closes it.
    e.toggleLinksPanel();
    EXPECT_TRUE (e.getLinksPanel().isVisible());
    EXPECT_TRUE (e.getClickAwayOverlay().isVisible());
    // A second toggle during the fade-in reverses it. The panel hides, but the click-away layer
    // waits for the fade-out to finish.
    e.toggleLinksPanel();
    EXPECT_FALSE (e.getLinksPanel().isVisible()) << "a second click within the fade reverses it";
    EXPECT_TRUE (e.getClickAwayOverlay().isVisible()) << "the click-away layer stays until the fade-out ends";
    // Finishes the fades, then delivers the animator's change notice by hand, which is when the
    // layer goes away.
    e.getAnimator().cancelAllAnimations (true);
    e.changeListenerCallback (&e.getAnimator());
    EXPECT_FALSE (e.getClickAwayOverlay().isVisible());

    // A click-away while a dialog is open does nothing.
    e.toggleLinksPanel();
    KexDialog::showConfirmDialog (&e, "T", "m", "OK", {}, [] (int) {});
    // With a dialog open, a click on the click-away layer changes nothing and the dialog stays the
    // top child.
    e.getClickAwayOverlay().onClick();
    EXPECT_TRUE (e.getLinksPanel().isVisible());
    EXPECT_EQ (e.getIndexOfChildComponent (e.getTopDialog()), e.getNumChildComponents() - 1) << "the dialog stays on top";
}

TEST (LogoHitbox, HighlightFadesOver250MsOnASmoothstep)
{
    Kestrix::ui::ManualClock clock;
    // A plain button with a manual clock. Each call to timerCallback reads the advanced time.
    LogoHitboxButton logo;
    logo.setBounds (0, 0, 128, 64);
    const auto event = mouseAt (logo);
    logo.mouseEnter (event);
    clock.advance (50.0);
    logo.timerCallback();
    EXPECT_NEAR (logo.getHoverAmount(), 0.104f, 1e-4f) << "t = 0.2 on 3t^2 - 2t^3";
    clock.advance (75.0);
    logo.timerCallback();
    // 125 ms in total gives t = 0.5, and 3(0.25) - 2(0.125) = 0.5.
    EXPECT_NEAR (logo.getHoverAmount(), 0.5f, 1e-4f);
    clock.advance (125.0);
    logo.timerCallback();
    // At the full 250 ms the amount is exactly 1, not approximately.
    EXPECT_EQ (logo.getHoverAmount(), 1.0f);

    // Drawn at most 80 % opaque, in the bar colour, never with text.
    auto laf = makeHitboxLookAndFeel();
    juce::Image image (juce::Image::ARGB, 128, 64, true);
    {
        juce::Graphics g (image);
        laf->drawButtonBackground (g, logo, {}, false, false);
    }
    const auto centre = image.getPixelAt (64, 32);
    // 80 % of 255 is 204.
    EXPECT_EQ (centre.getAlpha(), 204);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";

    logo.mouseExit (event);
    // Leaving fades back over the same 250 ms to exactly 0.
    clock.advance (250.0);
    logo.timerCallback();
    EXPECT_EQ (logo.getHoverAmount(), 0.0f);
}

TEST (EditorTexts, OutputGainAndPercent)
{
    // Values that round to zero lose their minus sign, while -0.005 rounds away to -0.01. Two
    // decimals are kept.
    EXPECT_EQ (formatOutputGainText (-0.001), "0.00");
    EXPECT_EQ (formatOutputGainText (-0.005), "-0.01");
    EXPECT_EQ (formatOutputGainText (12.345), "12.35");
    // Percent texts round to whole numbers, 45.5 to 46 and 0.4 to 0, with a single sign.
    EXPECT_EQ (formatPercentText (45.5), "46%");
    EXPECT_EQ (formatPercentText (0.4), "0%");
}

TEST_F (EditorBehaviour, TheInfoKnobsResetToTheirParametersDefaultsAndReadOutTheirTexts)
{
    auto& e = open();
    struct KnobCase
    {
        InteractiveSlider* knob;
        const char* id;
    };
    // The same reset checks run on the output, push and size knobs against their own parameters'
    // defaults.
    for (auto [knob, id] : { KnobCase { &e.getOutputKnob(), ParamIds::outputGain }, KnobCase { &e.getPushKnob(), ParamIds::push },
                             KnobCase { &e.getSizeKnob(), ParamIds::size } })
    {
        auto& param = parameter (processor, id);
        const auto defaultValue = param.getDefaultValue();

        param.setValueNotifyingHost (0.7f);
        // A double-click event, with a click count of 2, puts the parameter back at its default.
        knob->mouseDoubleClick (mouseAt (*knob, {}, 2));
        EXPECT_NEAR (param.getValue(), defaultValue, 1e-6f) << id << ": double-click";

        param.setValueNotifyingHost (0.7f);
        HostView host (processor, id);
        // The Alt press alone leaves the value alone. The reset happens on release.
        knob->mouseDown (mouseAt (*knob, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier), 1));
        EXPECT_NEAR (param.getValue(), 0.7f, 1e-6f) << id << ": nothing on the Alt press itself";
        knob->mouseUp (mouseAt (*knob, juce::ModifierKeys (juce::ModifierKeys::altModifier), 1));
        EXPECT_NEAR (param.getValue(), defaultValue, 1e-6f) << id << ": Alt-click";
        // Every gesture the reset opens is closed again, so the counts of begin and end match.
        EXPECT_EQ (std::count (host.events.begin(), host.events.end(), "begin"),
                   std::count (host.events.begin(), host.events.end(), "end")) << id << ": gestures are closed";
    }

    // Each knob's text comes from the same formatting as the helpers above. Percent values are not
    // given a second sign.
    EXPECT_EQ (e.getOutputKnob().getTextFromValue (-0.001), "0.00");
    EXPECT_EQ (e.getPushKnob().getTextFromValue (45.6), "46%") << "one per cent sign";
    EXPECT_EQ (e.getSizeKnob().getTextFromValue (100.0), "100%");
}
