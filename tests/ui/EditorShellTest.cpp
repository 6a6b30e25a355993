/*
 * Checks the plugin's main editor, opened directly on a processor, for layout, text, button
 * corners, painted colours, preset-id defaults, the bypass dim, dialog lifetime, input through a
 * real window, hover-fade entries and several editors open at once. The EditorShell fixture owns
 * one processor and at most one editor, and open() builds a fresh editor from the processor's
 * current state. Tests that change the processor before opening reset the editor first, then open
 * again. The table built by editorPlacements drives the layout check. The last tests create many
 * editors, some through the scaling wrapper, and check that closing them leaves no shortcut
 * subscriptions, dialog results or hover entries behind.
 */
#include "EditorTestSupport.h"
#include "PixelProbes.h"

#include "cabpanel/HoverFadeRegistry.h"
#include "uikit/DialogContents.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
// One expected child of the editor: a name used only in failure messages, the component, the
// parent it must have, and its bounds in that parent's coordinates.
struct Placement
{
    const char* name;
    juce::Component* component;
    juce::Component* parent;
    juce::Rectangle<int> bounds;
};

// Layout at the default 992 x 640 size. Bar buttons are 34 px tall at y 15, centred in the 64 px
// bar (15 + 34 + 15). "<" ends at 206 where the display starts, and the display ends at 722 where
// ">" starts. Groups are then 12 px apart: ">" ends at 756 and "A" starts at 768. BYP ends at 944,
// leaving 48 px to the edge. Entries for panel children are relative to their panel.
std::vector<Placement> editorPlacements (TramloAudioProcessorEditor& e)
{
    // Both panel addresses are taken once so the parent entries of their children compare against
    // the same pointers.
    auto* links = &e.getLinksPanel();
    auto* info = &e.getInfoPanel();
    return {
        { "<", &e.getPrevPresetButton(), &e, { 172, 15, 34, 34 } },
        { "preset display", &e.getPresetDisplay(), &e, { 206, 15, 516, 34 } },
        { ">", &e.getNextPresetButton(), &e, { 722, 15, 34, 34 } },
        { "A", &e.getSlotAButton(), &e, { 768, 15, 34, 34 } },
        { "B", &e.getSlotBButton(), &e, { 802, 15, 34, 34 } },
        { "+", &e.getInfoButton(), &e, { 848, 15, 34, 34 } },
        { "BYP", &e.getBypassButton(), &e, { 894, 15, 50, 34 } },
        { "cab view", e.getCabView(), &e, { 0, 64, 992, 576 } },
        { "logo hitbox", &e.getLogoHitbox(), &e, { 32, 0, 128, 64 } },
        { "links panel", links, &e, { 8, 72, 240, 288 } },
        { "MANUAL", &e.getManualButton(), links, { 56, 152, 128, 32 } },
        { "WEBSITE", &e.getWebsiteButton(), links, { 56, 192, 128, 32 } },
        { "SHORTCUTS", &e.getShortcutsButton(), links, { 56, 232, 128, 32 } },
        { "info panel", info, &e, { 744, 72, 240, 248 } },
        { "clip mode", &e.getClipModeButton(), info, { 56, 24, 128, 32 } },
        { "channel mode", &e.getChannelModeButton(), info, { 56, 64, 128, 32 } },
        { "push knob", &e.getPushKnob(), info, { 16, 112, 64, 64 } },
        { "output knob", &e.getOutputKnob(), info, { 88, 112, 64, 64 } },
        { "size knob", &e.getSizeKnob(), info, { 160, 112, 64, 64 } },
        { "push label", &e.getPushLabel(), info, { 16, 184, 64, 16 } },
        { "out label", &e.getOutputLabel(), info, { 88, 184, 64, 16 } },
        { "size label", &e.getSizeLabel(), info, { 160, 184, 64, 16 } },
        { "version", &e.getVersionLabel(), info, { 16, 216, 208, 16 } },
        { "bypass overlay", &e.getBypassOverlay(), &e, { 0, 64, 992, 576 } },
        { "click-away overlay", &e.getClickAwayOverlay(), &e, { 0, 0, 992, 640 } },
        { "underlay", &e.getButtonUnderlay(), &e, { 0, 0, 992, 640 } },
    };
}

// Flattens the four corner flags in the order top-left, top-right, bottom-left, bottom-right, so
// one EXPECT_EQ compares and prints all four.
std::array<bool, 4> corners (const BarButton& b)
{
    const auto c = b.getRoundedCorners();
    return { c.topLeft, c.topRight, c.bottomLeft, c.bottomRight };
}

// processor is declared before editor, so it is destroyed after it and the editor never outlives
// the processor it was built on.
struct EditorShell : ::testing::Test
{
    TramloAudioProcessor processor;
    std::unique_ptr<TramloAudioProcessorEditor> editor;

    // Assigning builds the new editor before the old one is destroyed, so tests that need the old
    // one gone first call editor.reset() themselves.
    TramloAudioProcessorEditor& open()
    {
        editor = std::make_unique<TramloAudioProcessorEditor> (processor);
        return *editor;
    }
};
} // namespace

TEST_F (EditorShell, EveryChildSitsWhereTheDesignPutsItWithItsTextAndParent)
{
    auto& e = open();
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 992, 640));
    for (const auto& p : editorPlacements (e))
    {
        ASSERT_NE (p.component, nullptr) << p.name;
        EXPECT_EQ (p.component->getParentComponent(), p.parent) << p.name;
        EXPECT_EQ (p.component->getBounds(), p.bounds) << p.name;
    }

    const std::vector<std::pair<BarButton*, const char*>> texts { { &e.getPrevPresetButton(), "<" }, { &e.getNextPresetButton(), ">" },
                                                                  { &e.getSlotAButton(), "A" },        { &e.getSlotBButton(), "B" },
                                                                  { &e.getInfoButton(), "+" },         { &e.getBypassButton(), "BYP" },
                                                                  { &e.getManualButton(), "MANUAL" },  { &e.getWebsiteButton(), "WEBSITE" },
                                                                  { &e.getShortcutsButton(), "SHORTCUTS" } };
    for (auto [button, text] : texts)
        EXPECT_EQ (button->getButtonText(), text);
    // The display shows the preset's name with one space on each side.
    EXPECT_EQ (e.getPresetDisplay().getButtonText(), " Default ");
    EXPECT_EQ (e.getClipModeButton().getButtonText(), "SAFE");
    EXPECT_EQ (e.getChannelModeButton().getButtonText(), "DUAL");
    EXPECT_EQ (e.getVersionLabel().getText(), "tramlo v1.0.0");

    // Corners: "<" and "A" round on the left, ">" and "B" on the right, the
    // preset display not at all.
    EXPECT_EQ (corners (e.getPrevPresetButton()), (std::array<bool, 4> { true, false, true, false }));
    EXPECT_EQ (corners (e.getSlotAButton()), (std::array<bool, 4> { true, false, true, false }));
    EXPECT_EQ (corners (e.getNextPresetButton()), (std::array<bool, 4> { false, true, false, true }));
    EXPECT_EQ (corners (e.getSlotBButton()), (std::array<bool, 4> { false, true, false, true }));
    EXPECT_FALSE (e.getPresetDisplay().hasRoundedCorners());
    EXPECT_TRUE (e.getSlotAButton().active);
    EXPECT_FALSE (e.getSlotBButton().active);

    // Panels and overlays start hidden; the cab view is the lowest child and
    // the bar buttons sit above the underlay that joins them.
    EXPECT_FALSE (e.getLinksPanel().isVisible());
    EXPECT_FALSE (e.getInfoPanel().isVisible());
    EXPECT_FALSE (e.getClickAwayOverlay().isVisible());
    EXPECT_FALSE (e.getBypassOverlay().isVisible());
    EXPECT_EQ (e.getIndexOfChildComponent (e.getCabView()), 0);
    EXPECT_LT (e.getIndexOfChildComponent (&e.getButtonUnderlay()), e.getIndexOfChildComponent (&e.getPrevPresetButton()));
    // Only the underlay's own flag is checked. It covers the whole editor, so taking clicks itself
    // would swallow those meant for the children below it.
    bool self = true, children = true;
    e.getButtonUnderlay().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
}

TEST_F (EditorShell, TheWindowTheBarAndTheLogoArePaintedAndTheDimCoversOnlyTheCabArea)
{
    auto& e = open();
    auto image = pixels::snapshot (e);
    // (500, 4) lies in the 64 px bar above the buttons, which start at y 15. (10, 300) lies in the
    // cab area, left of any control.
    EXPECT_TRUE (pixels::near (image.getPixelAt (500, 4), juce::Colour (UiPalette::barFill)));
    EXPECT_TRUE (pixels::near (image.getPixelAt (10, 300), juce::Colour (UiPalette::windowFill)));
    // Logo pixels are those more than 6 away from the bar colour inside the logo's box, which lies
    // within the 32..160 x 0..64 hitbox.
    const auto logoPixels = pixels::countPixels (image.getClippedImage ({ 44, 12, 104, 40 }),
                                                 [] (juce::Colour c) { return ! pixels::near (c, juce::Colour (UiPalette::barFill), 6); });
    EXPECT_GT (logoPixels, 400) << "the logo is drawn into (44, 12, 104, 40)";

    // Bypassed: the cab area is dimmed to 80 % black, the bar is not.
    parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (1.0f);
    // The editor is rebuilt so it opens already bypassed. The dim is then at full strength at
    // once, so the window colour blended 80 % toward black is expected within a tolerance of 3.
    editor.reset();
    image = pixels::snapshot (open());
    EXPECT_TRUE (pixels::near (image.getPixelAt (500, 4), juce::Colour (UiPalette::barFill)));
    EXPECT_TRUE (pixels::near (image.getPixelAt (10, 300), juce::Colour (UiPalette::windowFill).interpolatedWith (juce::Colours::black, 0.8f), 3));
}

TEST_F (EditorShell, AWiderEditorKeepsTheLeftGroupAndMovesTheRightGroupWithTheEdge)
{
    auto& e = open();
    // Widening by 208 px (1200 - 992) shifts the right group by 208: BYP goes from 894 to 1102 and
    // ">" from 722 to 930. The preset display grows from 516 to 724, and the cab view takes the
    // new height, 700 - 64 = 636.
    e.setSize (1200, 700);
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { &e.getPrevPresetButton(), { 172, 15, 34, 34 } }, { &e.getLogoHitbox(), { 32, 0, 128, 64 } },
        { &e.getLinksPanel(), { 8, 72, 240, 288 } },       { &e.getBypassButton(), { 1102, 15, 50, 34 } },
        { &e.getInfoButton(), { 1056, 15, 34, 34 } },      { &e.getSlotBButton(), { 1010, 15, 34, 34 } },
        { &e.getSlotAButton(), { 976, 15, 34, 34 } },      { &e.getNextPresetButton(), { 930, 15, 34, 34 } },
        { &e.getPresetDisplay(), { 206, 15, 724, 34 } },   { e.getCabView(), { 0, 64, 1200, 636 } },
        { &e.getInfoPanel(), { 952, 72, 240, 248 } },      { &e.getBypassOverlay(), { 0, 64, 1200, 636 } },
        { &e.getClickAwayOverlay(), { 0, 0, 1200, 700 } }, { &e.getButtonUnderlay(), { 0, 0, 1200, 700 } },
    };
    for (auto [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // An editor no taller than the bar gives the dim overlay no height.
    e.setSize (992, 50);
    EXPECT_EQ (e.getBypassOverlay().getHeight(), 0);
}

TEST_F (EditorShell, EmptyPresetIdsShowAndWriteBackTheListsDefault)
{
    // An empty id and an id of only spaces are both treated as empty.
    processor.setSlotPresetId (0, "");
    processor.setSlotPresetId (1, "   ");
    auto& e = open();
    EXPECT_EQ (e.getPresetDisplay().getButtonText(), " Default ");
    // Opening replaces each empty id with "Factory/Default" and writes it back to the processor
    // and to the editor's mirror of slot B.
    EXPECT_EQ (processor.getSlotPresetId (0), "Factory/Default");
    EXPECT_EQ (processor.getSlotPresetId (1), "Factory/Default");
    EXPECT_EQ (e.getSlotPresetIdMirror (1), "Factory/Default");

    // One empty id keeps the other as it is.
    editor.reset();
    processor.setSlotPresetId (0, "Factory/Crunch");
    processor.setSlotPresetId (1, "");
    open();
    EXPECT_EQ (processor.getSlotPresetId (0), "Factory/Crunch");
    EXPECT_EQ (processor.getSlotPresetId (1), "Factory/Default");
    // The display shows the part after the folder, " Crunch ", padded like the default.
    EXPECT_EQ (editor->getPresetDisplay().getButtonText(), " Crunch ");
}

TEST_F (EditorShell, OpeningWhileBypassedShowsTheDimAtOnceAndTheToggleOn)
{
    parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (1.0f);
    auto& e = open();
    EXPECT_TRUE (e.getBypassOverlay().isVisible());
    EXPECT_FLOAT_EQ (e.getBypassOverlay().getAlpha(), 0.8f) << "no fade on opening";
    EXPECT_TRUE (e.getBypassButton().getToggleState());
    EXPECT_TRUE (e.isBypassShown());

    // The dim sits over the cab view and under the panels.
    EXPECT_GT (e.getIndexOfChildComponent (&e.getBypassOverlay()), e.getIndexOfChildComponent (e.getCabView()));

    // Switching bypass off from the host fades it out on the next poll.
    setFromHost (processor, ParamIds::bypassOn, 0.0f,
                 [&e] { return ! e.getBypassButton().getToggleState() && ! e.isBypassShown(); });
    EXPECT_FALSE (e.getBypassButton().getToggleState());
    EXPECT_FALSE (e.isBypassShown());
    EXPECT_EQ (e.getBypassOverlay().getMode(), EphemeralOverlay::Mode::hide);
}

TEST_F (EditorShell, ADialogOpenAtDestructionGoesBeforeAnyListenerOrControl)
{
    // Its destructor records whether the editor still had its cab view when the dialog content was
    // deleted.
    struct WatchingContent : juce::Component
    {
        explicit WatchingContent (TramloAudioProcessorEditor& e, bool& seen) : editor (e), cabViewSeenAtDeletion (seen) {}
        ~WatchingContent() override { cabViewSeenAtDeletion = editor.getCabView() != nullptr; }
        TramloAudioProcessorEditor& editor;
        bool& cabViewSeenAtDeletion;
    };

    bool cabViewSeen = false;
    int results = 0;
    auto& e = open();
    // The last callback counts results, so a dialog that reports while the editor is destroyed
    // shows up in results.
    KexDialog::showEmbeddedDialog<WatchingContent> (
        &e, [&] { return new WatchingContent (e, cabViewSeen); }, {}, [&] (auto*, int) { ++results; });
    ASSERT_EQ (e.getDialogCount(), 1);
    // The SafePointer becomes null when the dialog host is deleted, which proves the editor took
    // the dialog down with it.
    juce::Component::SafePointer<juce::Component> host (e.getTopDialog());
    EXPECT_EQ (host->getBounds(), e.getLocalBounds());

    editor.reset();
    EXPECT_EQ (host, nullptr);
    EXPECT_TRUE (cabViewSeen) << "the dialog went while the controls and their listeners were still there";
    EXPECT_EQ (results, 0) << "a dialog deleted with its editor reports nothing";
}

TEST_F (EditorShell, ADialogHidesTheBypassDimAndClosingTheLastBringsItBack)
{
    // The clock is stepped by hand in the loop below, 16 ms per round.
    Kestrix::ui::ManualClock clock;
    parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (1.0f);
    auto& e = open();
    KexDialog::showConfirmDialog (&e, "T", "m", "OK", {}, [] (int) {});
    EXPECT_FALSE (e.getBypassOverlay().isVisible());
    EXPECT_FALSE (e.getBypassOverlay().isAnimating()) << "no fade left running behind the dialog";
    EXPECT_FLOAT_EQ (e.getBypassOverlay().getAlpha(), 0.0f);
    // The dialog host must be the topmost child, above the panels and the dim.
    EXPECT_EQ (e.getIndexOfChildComponent (e.getTopDialog()), e.getNumChildComponents() - 1);

    auto* content = dynamic_cast<KexDialog::ConfirmContent*> (e.getTopDialog()->getChildComponent (0));
    ASSERT_NE (content, nullptr);
    content->getOkButton().onClick();
    // Up to 30 rounds of 16 ms (480 ms). Each round calls the timer callback of every child that
    // is also a Timer, until the closing dialog has gone.
    for (int i = 0; i < 30 && e.getDialogCount() > 0; ++i)
    {
        clock.advance (16);
        for (auto* c : e.getChildren())
            if (auto* timer = dynamic_cast<juce::Timer*> (c))
                timer->timerCallback();
    }
    ASSERT_EQ (e.getDialogCount(), 0);
    EXPECT_TRUE (e.getBypassOverlay().isVisible());
    // The dim returns in show mode, fading back in.
    EXPECT_EQ (e.getBypassOverlay().getMode(), EphemeralOverlay::Mode::show);
}

//==============================================================================
// The editor's own controls driven by input through its window, and moved by
// the host.
TEST_F (EditorShell, TheTopBarAndInfoPanelControlsMoveTheirParametersBothWays)
{
    TRAMLO_REQUIRE_DESKTOP();
    auto& e = open();
    desktop::Window window (e);
    Input input { window };

    // "BYP" toggles bypassOn inside one gesture, and follows the host.
    HostView bypassHost (processor, ParamIds::bypassOn);
    input.click (e.getBypassButton());
    EXPECT_FLOAT_EQ (normalised (processor, ParamIds::bypassOn), 1.0f);
    EXPECT_EQ (bypassHost.events, (std::vector<std::string> { "begin", "value 1.00", "end" }));
    setFromHost (processor, ParamIds::bypassOn, 0.0f, showsToggle (e.getBypassButton(), false));
    EXPECT_FALSE (e.getBypassButton().getToggleState());

    // "+" opens the info panel; its knobs then take drags: 50 px of the
    // knob's 500 px drag distance is a tenth of the range, up or right.
    input.click (e.getInfoButton());
    EXPECT_TRUE (e.getInfoPanel().isVisible());
    EXPECT_EQ (e.getInfoButton().getButtonText(), "-");

    struct KnobCase
    {
        juce::Slider* knob;
        const char* id;
    };
    for (auto [knob, id] : { KnobCase { &e.getPushKnob(), ParamIds::push }, KnobCase { &e.getOutputKnob(), ParamIds::outputGain },
                             KnobCase { &e.getSizeKnob(), ParamIds::size } })
    {
        const auto before = normalised (processor, id);
        // Values above 0.7 are dragged down so the tenth stays inside the range. Negative y is up,
        // so direction 1 moves the value up.
        const int direction = before > 0.7f ? -1 : 1;
        input.drag (*knob, 0, -50 * direction);
        EXPECT_NEAR (normalised (processor, id), before + 0.1f * (float) direction, 0.011f) << id;

        // The host writes 0.35 and the test waits until the knob shows that proportion.
        setFromHost (processor, id, 0.35f, showsProportion (*knob, 0.35, 0.011));
        EXPECT_NEAR (knob->valueToProportionOfLength (knob->getValue()), 0.35, 0.011) << id;
    }
    // 37.4 shows as a whole percent, and -0.001 shows as "0.00" with no minus sign.
    EXPECT_EQ (e.getPushKnob().textFromValueFunction (37.4), "37%");
    EXPECT_EQ (e.getOutputKnob().textFromValueFunction (-0.001), "0.00");

    // The mode buttons write their choices inside one gesture each.
    HostView clipHost (processor, ParamIds::clipMode);
    input.click (e.getClipModeButton());
    EXPECT_EQ (e.getClipModeButton().getButtonText(), "AGGRO");
    EXPECT_EQ (clipHost.events, (std::vector<std::string> { "begin", "value 1.00", "end" }));
    input.click (e.getClipModeButton());
    EXPECT_EQ (e.getClipModeButton().getButtonText(), "OFF");
    setFromHost (processor, ParamIds::clipMode, 0.5f, showsText (e.getClipModeButton(), "SAFE"));
    EXPECT_EQ (e.getClipModeButton().getButtonText(), "SAFE");

    // Channel mode is DUAL at 0 and SUM at 1.
    input.click (e.getChannelModeButton());
    EXPECT_FLOAT_EQ (normalised (processor, ParamIds::monoStereoMode), 1.0f);
    EXPECT_EQ (e.getChannelModeButton().getButtonText(), "SUM");
    setFromHost (processor, ParamIds::monoStereoMode, 0.0f, showsText (e.getChannelModeButton(), "DUAL"));
    EXPECT_EQ (e.getChannelModeButton().getButtonText(), "DUAL");

    // "B" and "A" switch the processor's active slot.
    input.click (e.getSlotBButton());
    EXPECT_FALSE (processor.isStateAActive());
    EXPECT_TRUE (e.getSlotBButton().active);
    input.click (e.getSlotAButton());
    EXPECT_TRUE (processor.isStateAActive());
}

TEST_F (EditorShell, TheOpenLinksPanelCatchesAClickOutsideItAndTakesNothingElse)
{
    TRAMLO_REQUIRE_DESKTOP();
    auto& e = open();
    desktop::Window window (e);
    Input input { window };

    // The logo hitbox opens the links panel together with the click-away layer behind it.
    input.click (e.getLogoHitbox());
    EXPECT_TRUE (e.getLinksPanel().isVisible());
    EXPECT_TRUE (e.getClickAwayOverlay().isVisible());

    // A click on the panel itself stays there; one on cab 2's ON button
    // lands on the click-away layer and only closes the panel.
    input.click (e.getCabView()->getOnButton (1));
    // Cab 1's ON button lies under the open panel, so the click lands on the panel and cab1On
    // stays at 1.
    EXPECT_FLOAT_EQ (normalised (processor, ParamIds::cab1On), 1.0f);
    EXPECT_TRUE (e.getLinksPanel().isVisible());
    // Cab 2's button lies outside the panel. The click reaches the click-away layer, which closes
    // the panel and leaves cab2On unchanged.
    input.click (e.getCabView()->getOnButton (2));
    EXPECT_FLOAT_EQ (normalised (processor, ParamIds::cab2On), 1.0f);
    EXPECT_FALSE (e.getLinksPanel().isVisible());
    // Finishing every animation ends the fade, after which the click-away layer hides itself once
    // messages are pumped.
    e.getAnimator().cancelAllAnimations (true);
    testing_support::pumpMessagesUntil ([&e] { return ! e.getClickAwayOverlay().isVisible(); });
    EXPECT_FALSE (e.getClickAwayOverlay().isVisible()) << "gone once the fade has ended";

    // With the layer gone, the same click reaches the button and switches cab 2 off.
    input.click (e.getCabView()->getOnButton (2));
    EXPECT_FLOAT_EQ (normalised (processor, ParamIds::cab2On), 0.0f);
}

TEST_F (EditorShell, TheBypassDimLetsClicksThroughToTheCabControls)
{
    TRAMLO_REQUIRE_DESKTOP();
    parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (1.0f);
    auto& e = open();
    desktop::Window window (e);
    Input input { window };
    ASSERT_TRUE (e.getBypassOverlay().isVisible());
    // The click reaches the phase button through the visible dim, flipping cab 1's phase to 1.
    input.click (e.getCabView()->getPhaseButton (1));
    EXPECT_FLOAT_EQ (normalised (processor, ParamIds::cab1PhaseFlip), 1.0f);
}

TEST_F (EditorShell, ThePressOfAControlGivesTheKeyboardFocusBackToTheEditor)
{
    TRAMLO_REQUIRE_DESKTOP();
    auto& e = open();
    desktop::Window window (e);
    Input input { window };
    e.grabKeyboardFocus();

    juce::TextEditor field;
    e.addAndMakeVisible (field);
    field.setBounds (300, 300, 100, 24);
    // A text field added for the test takes focus on a click and keeps it.
    input.click (field);
    EXPECT_TRUE (field.hasKeyboardFocus (false)) << "a text field keeps the focus it takes";

    // Pressing a cab control hands keyboard focus back to the editor.
    input.click (e.getCabView()->getPhaseButton (2));
    EXPECT_TRUE (e.hasKeyboardFocus (false));
    e.removeChildComponent (&field);
}

//==============================================================================
TEST_F (EditorShell, TwoEditorsKeepTheirOwnHoverEntriesAndADraggedKnobStaysLit)
{
    TRAMLO_REQUIRE_DESKTOP();
    Kestrix::ui::ManualClock clock;
    TramloAudioProcessor second;
    auto& e = open();
    auto other = std::make_unique<TramloAudioProcessorEditor> (second);
    auto& otherVol = other->getCabView()->getVolKnob (1);
    ASSERT_NE (findHoverFade (otherVol), nullptr);

    {
        desktop::Window window (e);
        Input input { window };
        auto& view = *e.getCabView();
        auto& vol = view.getVolKnob (2);

        // Pressed and dragged far off the knob: still lit.
        input.drag (vol, 0, -300, false);
        EXPECT_FALSE (vol.isMouseOver());
        // 20 ticks of 16 ms (320 ms) run longer than the 250 ms fade, yet the held knob stays
        // fully lit.
        for (int i = 0; i < 20; ++i)
        {
            clock.advance (16);
            view.timerCallback();
        }
        EXPECT_FLOAT_EQ (getHoverFade (vol, false), 1.0f);
        EXPECT_GT (normalised (processor, ParamIds::cab2Vol), 0.0f);

        // Released away from it: fades over 250 ms.
        window.mouseAway();
        clock.advance (16);
        view.timerCallback();
        // One tick after release has already started the fade. The next 20 ticks (320 ms) bring it
        // to 0.
        EXPECT_LT (getHoverFade (vol, false), 1.0f);
        for (int i = 0; i < 20; ++i)
        {
            clock.advance (16);
            view.timerCallback();
        }
        EXPECT_FLOAT_EQ (getHoverFade (vol, false), 0.0f);
    }

    // The address is kept before the editor goes, so the registry can be searched for stale
    // entries pointing at it.
    auto* vol1 = &e.getCabView()->getVolKnob (1);
    editor.reset();
    for (const auto& entry : hoverFadeRegistry())
        EXPECT_NE (entry.component.get(), vol1);
    EXPECT_NE (findHoverFade (otherVol), nullptr) << "the other editor keeps its entries";
    other.reset();
}

//==============================================================================
TEST_F (EditorShell, AHundredEditorsOpenAndCloseWithBothPanelsAndADialogUp)
{
    Kestrix::ui::ManualClock clock;
    int results = 0;
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> wrapper (processor.createEditorIfNeeded());
        auto* scaling = dynamic_cast<kexRescale::Editor*> (wrapper.get());
        ASSERT_NE (scaling, nullptr);
        auto* e = dynamic_cast<TramloAudioProcessorEditor*> (&scaling->getSurface().getContent());
        ASSERT_NE (e, nullptr);

        e->handleCommandMessage (toggleInfoPanelCommand);
        e->toggleLinksPanel();
        KexDialog::showConfirmDialog (e, "Open", "While the editor closes", "OK", "Cancel", [&] (int) { ++results; });
        // Every third cycle adds a second dialog on top of the first.
        if (cycle % 3 == 0)
            KexDialog::showPresetNameDialog (e, "Second", "Name", "x", [&] (int, juce::String) { ++results; });
        parameter (processor, ParamIds::cabEqBypass).setValueNotifyingHost (cycle % 2 == 0 ? 0.0f : 1.0f);
        parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (cycle % 4 == 0 ? 1.0f : 0.0f);
        clock.advance (16 * (cycle % 5));
        e->getCabView()->timerCallback();
        ASSERT_TRUE (e->getInfoPanel().isVisible());
        ASSERT_TRUE (e->getLinksPanel().isVisible());
        ASSERT_GE (e->getDialogCount(), 1);

        processor.editorBeingDeleted (wrapper.get());
        wrapper.reset();
        // Posted messages are run only every tenth cycle, so most editors close with messages
        // still queued.
        if (cycle % 10 == 0)
            testing_support::pumpPostedMessages();
    }
    // No dialog result fired across all cycles, and no shortcut subscription remains.
    EXPECT_EQ (results, 0);
    EXPECT_EQ (kexUiShortcuts::numSubscriptions(), 0);
    parameter (processor, ParamIds::bypassOn).setValueNotifyingHost (0.0f);
}

// Each loop opens one editor per processor. order 0 closes the first editor before the other one,
// and order 1 closes the other one first. The remaining editor goes when the loop body ends.
TEST_F (EditorShell, TwoInstancesWithTwoEditorsOpenTogetherAndCloseInEitherOrder)
{
    TramloAudioProcessor second;
    for (int order = 0; order < 2; ++order)
    {
        auto first = std::make_unique<TramloAudioProcessorEditor> (processor);
        auto other = std::make_unique<TramloAudioProcessorEditor> (second);
        // Each open editor holds one shortcut subscription, so two editors give two.
        EXPECT_EQ (kexUiShortcuts::numSubscriptions(), 2);

        // Each editor drives its own processor.
        first->getCabView()->getOnButton (2).setToggleState (false, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (normalised (processor, ParamIds::cab2On), 0.0f);
        EXPECT_FLOAT_EQ (normalised (second, ParamIds::cab2On), 1.0f);
        setFromHost (second, ParamIds::cab1Vol, 0.25f, showsProportion (other->getCabView()->getVolKnob (1), 0.25, 0.01));
        EXPECT_NEAR (other->getCabView()->getVolKnob (1).valueToProportionOfLength (other->getCabView()->getVolKnob (1).getValue()),
                     0.25, 0.01);
        // Cab 2 is switched back on so the next loop starts from the same state.
        first->getCabView()->getOnButton (2).setToggleState (true, juce::sendNotificationSync);

        if (order == 0)
            first.reset();
        else
            other.reset();
        testing_support::pumpPostedMessages();
    }
    EXPECT_EQ (kexUiShortcuts::numSubscriptions(), 0);
}
