/*
 * Under the AAX wrapper, these tests check that an editor gets a shield laid over all its
 * children. The shield takes a click only while Ctrl and either Windows key are held, with no
 * Shift and no right or middle button, and only over an enabled control marked with a parameter
 * index; it stores that index for the host's getControlParameterIndex query. Key and button state
 * comes from a scoped provider that reads the fixture's keys field, so each case sets keys before
 * the hit test or press. Under other wrappers there is no shield and no marks, and queries give
 * -1.
 */
#include "uikit/AaxAutomation.h"
#include "uikit/EmbeddedDialogs.h"
#include "uikit/PhysicalInput.h"
#include "uikit/Rescale.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using Kestrix::ui::PhysicalInput;
using Kestrix::ui::PhysicalInputState;

namespace
{
// A control that answers for itself: the gain on its left half, nothing on
// its right half.
struct SplitControl : juce::Component, kexAaxAutomation::ParameterHitTest
{
    // The control's width of 40 splits at x 20. The case at editor x 325 (local 5) gets index 0,
    // and the case at 355 (local 35) gets -1, which the shield still claims.
    int getParameterIndexAt (juce::Point<int> p) override { return p.x < getWidth() / 2 ? 0 : -1; }
};

// Each kind of control the shield must judge sits in its own 40-pixel column along y 10 to 50. A
// case point such as (30, 30), (80, 30) or (540, 30) therefore hits exactly one of them, and (590,
// 90) hits only the editor.
struct TestEditor : kexAaxAutomation::Editor, Kestrix::ui::EmbeddedDialogOwner
{
    explicit TestEditor (uitest::SmallProcessor& p)
        : kexAaxAutomation::Editor (p)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &knob, &untaggable, &text, &disabledKnob, &group, &split, &plain,
                                                                  &outOfRange, &negative, &notAutomatable })
            addAndMakeVisible (c);
        group.addAndMakeVisible (groupedKnob);
        for (auto* slider : { &knob, &untaggable, &disabledKnob, &groupedKnob })
        {
            slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        }

        // Under AAX, tagging "pan" marks knob with index 2, as the second test expects. Tagging
        // "hidden" leaves untaggable with no mark, which makes it the never-tagged case.
        kexAaxAutomation::tagAutomationParameter (knob, p.apvts, "pan");
        kexAaxAutomation::tagAutomationParameter (untaggable, p.apvts, "hidden");
        knob.setBounds (10, 10, 40, 40);
        untaggable.setBounds (60, 10, 40, 40);
        text.setBounds (110, 10, 80, 24);
        disabledKnob.setBounds (200, 10, 40, 40);
        // groupedKnob sits at (10, 10) inside group, so in editor space it covers x 260 to 300 and
        // y 20 to 60. The case point (280, 40) lands on it, and group is then disabled below.
        group.setBounds (250, 10, 60, 60);
        groupedKnob.setBounds (10, 10, 40, 40);
        split.setBounds (320, 10, 40, 40);
        plain.setBounds (370, 10, 40, 40);
        outOfRange.setBounds (420, 10, 40, 40);
        negative.setBounds (470, 10, 40, 40);
        notAutomatable.setBounds (520, 10, 40, 40);

        // These marks are set by hand rather than by tagging, so the shield sees raw values. The
        // text field and the disabled controls carry a valid 0 yet must not be claimed. The marks
        // 3, -5 and 1 are claimed but must yield index -1.
        const auto& id = kexAaxAutomation::parameterProperty;
        text.getProperties().set (id, 0);
        disabledKnob.getProperties().set (id, 0);
        disabledKnob.setEnabled (false);
        groupedKnob.getProperties().set (id, 0);
        group.setEnabled (false);
        outOfRange.getProperties().set (id, 3);
        negative.getProperties().set (id, -5);
        notAutomatable.getProperties().set (id, 1);
        setSize (600, 100);
        setVisible (true); // as the host shows it
    }

    // The shield asks this owner whether an embedded dialog is open. Setting dialogOpen makes hit
    // tests fall through to the control beneath.
    bool hasOpenEmbeddedDialog() const override { return dialogOpen; }

    juce::Slider knob, untaggable, disabledKnob, groupedKnob;
    juce::TextEditor text;
    juce::Component group, plain, outOfRange, negative, notAutomatable;
    SplitControl split;
    bool dialogOpen = false;
};

// Arguments run Ctrl, left Windows key, Shift, Alt, then left, right and middle button, with the
// right Windows key last and false by default. For example, held (true, true, false, false, true,
// false, false) is the plain gesture with the left button down.
PhysicalInputState held (bool ctrl, bool win, bool shift, bool alt, bool left, bool right, bool middle, bool rightWin = false)
{
    PhysicalInputState s;
    s.ctrl = ctrl;
    s.leftWindowsKey = win;
    s.rightWindowsKey = rightWin;
    s.shift = shift;
    s.alt = alt;
    s.leftButton = left;
    s.rightButton = right;
    s.middleButton = middle;
    return s;
}

// Builds a press on c at the given point with the given buttons, pressure 1, both times set to
// now, one click and no long press, so the shield's mouseDown sees a fresh single press.
juce::MouseEvent pressOn (juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), buttons, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, at.toFloat(), now, 1, false };
}

// The processor is made as if loaded by the AAX wrapper. The provider's lambda reads keys on every
// query, so a test changes what the shield sees simply by assigning keys.
struct ShieldTest : ::testing::Test
{
    std::unique_ptr<uitest::SmallProcessor> processor = uitest::makeUnderWrapper<uitest::SmallProcessor> (juce::AudioProcessor::wrapperType_AAX);
    PhysicalInputState keys;
    PhysicalInput::ScopedProvider provider { [this] { return keys; } };
};
} // namespace

TEST_F (ShieldTest, TheGestureIsCtrlAndAWindowsKeyWithoutShiftOrOtherButtons)
{
    struct Case
    {
        PhysicalInputState keys;
        bool gesture;
    };
    // Either Windows key serves. Alt and the left button's state do not matter to the gesture
    // itself, while Shift, the right button or the middle button each cancel it, and so does a
    // missing Ctrl or a missing Windows key.
    const Case cases[] = {
        { held (true, true, false, false, true, false, false), true },
        { held (true, false, false, false, true, false, false, true), true },
        { held (true, true, false, true, true, false, false), true },  // Alt does not matter
        { held (true, true, false, false, false, false, false), true }, // buttons are the shield's business
        { held (true, true, true, false, true, false, false), false },
        { held (true, true, false, false, true, true, false), false },
        { held (true, true, false, false, true, false, true), false },
        { held (true, false, false, false, true, false, false), false },
        { held (false, true, false, false, true, false, false), false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        keys = cases[i].keys;
        EXPECT_EQ (kexAaxAutomation::automationClickModifiers(), cases[i].gesture);
    }
}

TEST_F (ShieldTest, TheShieldClaimsAClickOnlyWithTheGestureOverAnEnabledBoundControl)
{
    TestEditor editor (*processor);
    auto* shield = editor.getShield();
    ASSERT_NE (shield, nullptr);
    EXPECT_EQ (shield->getBounds(), editor.getLocalBounds());
    EXPECT_EQ (editor.knob.getProperties()[kexAaxAutomation::parameterProperty], juce::var (2));
    EXPECT_FALSE (editor.untaggable.getProperties().contains (kexAaxAutomation::parameterProperty));

    const auto gesture = held (true, true, false, false, true, false, false);
    struct Case
    {
        const char* what;
        juce::Point<int> at;
        PhysicalInputState keys;
        bool claimed;
        int index;
    };
    // Claimed cases whose mark is missing, out of range or not automatable still expect index -1.
    // The shield swallows such a click but reports no parameter to the host.
    const Case cases[] = {
        { "bound knob", { 30, 30 }, gesture, true, 2 },
        { "bound knob, right Windows key", { 30, 30 }, held (true, false, false, false, true, false, false, true), true, 2 },
        { "bound knob, no keys", { 30, 30 }, held (false, false, false, false, true, false, false), false, -1 },
        { "bound knob, Shift too", { 30, 30 }, held (true, true, true, false, true, false, false), false, -1 },
        { "bound knob, right button held", { 30, 30 }, held (true, true, false, false, true, true, false), false, -1 },
        { "bound knob, middle button held", { 30, 30 }, held (true, true, false, false, true, false, true), false, -1 },
        { "bound knob, left button up", { 30, 30 }, held (true, true, false, false, false, false, false), false, -1 },
        { "non-automatable parameter, never tagged", { 80, 30 }, gesture, false, -1 },
        { "text field", { 120, 20 }, gesture, false, -1 },
        { "disabled control", { 220, 30 }, gesture, false, -1 },
        { "control in a disabled parent", { 280, 40 }, gesture, false, -1 },
        { "self-answering control, left half", { 325, 30 }, gesture, true, 0 },
        { "self-answering control, right half", { 355, 30 }, gesture, true, -1 },
        { "unbound component", { 390, 30 }, gesture, false, -1 },
        { "index out of range", { 440, 30 }, gesture, true, -1 },
        { "negative index", { 490, 30 }, gesture, true, -1 },
        { "index of a non-automatable parameter", { 540, 30 }, gesture, true, -1 },
        { "bare editor", { 590, 90 }, gesture, false, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        keys = c.keys;
        // A click counts as claimed when the editor's hit test returns the shield instead of the
        // control beneath it.
        const auto claimed = editor.getComponentAt (c.at) == shield;
        EXPECT_EQ (claimed, c.claimed);
        if (claimed)
        {
            // Only a press stores the index. Afterwards the host's query on the shield returns it,
            // while the same query on the knob itself stays -1.
            shield->mouseDown (pressOn (*shield, c.at, juce::ModifierKeys::leftButtonModifier));
            EXPECT_EQ (editor.getControlParameterIndex (*shield), c.index);
            EXPECT_EQ (editor.getControlParameterIndex (editor.knob), -1);
        }
    }
}

TEST_F (ShieldTest, AMouseDownRemembersTheIndexOnlyForAPlainLeftPressWithTheGesture)
{
    TestEditor editor (*processor);
    auto& shield = *editor.getShield();
    keys = held (true, true, false, false, true, false, false);

    // A plain left press with the gesture over the knob stores 2.
    shield.mouseDown (pressOn (shield, { 30, 30 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (shield.getStoredIndex(), 2);

    // Adding the right button makes the press fail and clears the stored index to -1, instead of
    // leaving the earlier 2.
    shield.mouseDown (pressOn (shield, { 30, 30 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (shield.getStoredIndex(), -1);

    // Storing 2 first, then pressing again without Ctrl, shows that a press which fails the
    // gesture drops the old index.
    shield.mouseDown (pressOn (shield, { 30, 30 }, juce::ModifierKeys::leftButtonModifier));
    keys.ctrl = false;
    shield.mouseDown (pressOn (shield, { 30, 30 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (shield.getStoredIndex(), -1);
}

TEST_F (ShieldTest, NothingIsClaimedWhileAModalComponentOrAnEmbeddedDialogIsOpen)
{
    TestEditor editor (*processor);
    keys = held (true, true, false, false, true, false, false);
    ASSERT_EQ (editor.getComponentAt (30, 30), editor.getShield());

    // A component in modal state, even without a window on the desktop, makes the shield stand
    // aside until exitModalState.
    juce::Component modal;
    modal.enterModalState (false);
    EXPECT_EQ (editor.getComponentAt (30, 30), &editor.knob);
    modal.exitModalState (0);
    EXPECT_EQ (editor.getComponentAt (30, 30), editor.getShield());

    editor.dialogOpen = true;
    EXPECT_EQ (editor.getComponentAt (30, 30), &editor.knob);
}

TEST_F (ShieldTest, TheShieldFollowsTheEditorsSizeAndStaysAboveChildrenAddedLater)
{
    TestEditor editor (*processor);
    juce::Slider later;
    editor.addAndMakeVisible (later);
    // A child added after construction still ends below the shield, which stays last among the
    // editor's children.
    EXPECT_EQ (editor.getChildren().getLast(), editor.getShield());

    editor.setSize (700, 300);
    EXPECT_EQ (editor.getShield()->getBounds(), juce::Rectangle<int> (0, 0, 700, 300));
    // The shield must not take keyboard focus away from the editor's controls.
    EXPECT_FALSE (editor.getShield()->getWantsKeyboardFocus());
}

TEST_F (ShieldTest, TheHostsQueryReachesTheShieldThroughTheScalingEditor)
{
    auto content = std::make_unique<TestEditor> (*processor);
    auto& inner = *content;
    // The scaling editor wraps the test editor. Its own getControlParameterIndex must pass the
    // query through to the inner editor's shield.
    kexRescale::Editor outer (*processor, std::move (content), "shieldtest", juce::Font (18.0f));
    keys = held (true, true, false, false, true, false, false);

    inner.getShield()->mouseDown (pressOn (*inner.getShield(), { 30, 30 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (outer.getControlParameterIndex (*inner.getShield()), 2);
    EXPECT_EQ (outer.getControlParameterIndex (inner.knob), -1);
}

TEST (GestureShieldOutsideAax, NoShieldNoTagsAndNoIndex)
{
    // Each wrapper type other than AAX must leave the editor exactly as without the feature, even
    // with the gesture held.
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined,
                             juce::AudioProcessor::wrapperType_Standalone })
    {
        SCOPED_TRACE ((int) type);
        auto processor = uitest::makeUnderWrapper<uitest::SmallProcessor> (type);
        PhysicalInputState gesture = held (true, true, false, false, true, false, false);
        PhysicalInput::ScopedProvider provider ([&] { return gesture; });

        TestEditor editor (*processor);
        EXPECT_EQ (editor.getShield(), nullptr);
        EXPECT_FALSE (editor.knob.getProperties().contains (kexAaxAutomation::parameterProperty));
        EXPECT_EQ (editor.getComponentAt (30, 30), &editor.knob);
        EXPECT_EQ (editor.getControlParameterIndex (editor.knob), -1);
        EXPECT_EQ (editor.getControlParameterIndex (editor), -1);

        // An old mark is not touched either.
        editor.untaggable.getProperties().set (kexAaxAutomation::parameterProperty, 7);
        kexAaxAutomation::tagAutomationParameter (editor.untaggable, processor->apvts, "gain");
        EXPECT_EQ (editor.untaggable.getProperties()[kexAaxAutomation::parameterProperty], juce::var (7));
    }
}

TEST_F (ShieldTest, RetaggingUnderAaxDropsAnOldMark)
{
    // Tagging "gain" marks 0. Retagging with "hidden" or an unknown id removes the mark rather
    // than keeping the old one.
    juce::Component control;
    kexAaxAutomation::tagAutomationParameter (control, processor->apvts, "gain");
    EXPECT_EQ (control.getProperties()[kexAaxAutomation::parameterProperty], juce::var (0));
    kexAaxAutomation::tagAutomationParameter (control, processor->apvts, "hidden");
    EXPECT_FALSE (control.getProperties().contains (kexAaxAutomation::parameterProperty));
    kexAaxAutomation::tagAutomationParameter (control, processor->apvts, "gain");
    kexAaxAutomation::tagAutomationParameter (control, processor->apvts, "noSuchId");
    EXPECT_FALSE (control.getProperties().contains (kexAaxAutomation::parameterProperty));
}

TEST_F (ShieldTest, OnTheDesktopAClaimedClickNeverReachesTheKnob)
{
    if (! uitest::desktopWindowsWork())
        GTEST_SKIP() << "needs an X display with a window manager";

    TestEditor editor (*processor);
    editor.addToDesktop (0);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    // Each event moves time on by 10 ms, so the peer sees every move, press and release in order,
    // and the second drag comes later than the first.
    auto time = juce::Time::getMillisecondCounter();
    // Moves to (30, 30), presses there and drags straight up in 4-pixel steps from y 28 to y 0,
    // eight moves in all, then releases. Without the shield this upward drag turns the rotary
    // knob.
    const auto dragKnob = [&]
    {
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (mouse, { 30.0f, 30.0f }, {}, 0.0f, 0.0f, time += 10);
        peer->handleMouseEvent (mouse, { 30.0f, 30.0f }, left, 1.0f, 0.0f, time += 10);
        for (float y = 28.0f; y >= 0.0f; y -= 4.0f)
            peer->handleMouseEvent (mouse, { 30.0f, y }, left, 1.0f, 0.0f, time += 10);
        peer->handleMouseEvent (mouse, { 30.0f, 0.0f }, {}, 0.0f, 0.0f, time += 10);
    };

    const auto before = editor.knob.getValue();
    keys = held (true, true, false, false, true, false, false);
    dragKnob();
    // With the gesture held, the shield swallows the whole drag, so the knob keeps its value while
    // the shield stores index 2. The same drag without keys reaches the knob and changes it.
    EXPECT_EQ (editor.knob.getValue(), before);
    EXPECT_EQ (editor.getControlParameterIndex (*editor.getShield()), 2);

    keys = held (false, false, false, false, true, false, false);
    dragKnob();
    EXPECT_NE (editor.knob.getValue(), before);
    editor.removeFromDesktop();
}

TEST (PhysicalInput, TheSystemReportsNothingHeldWhenNobodyTouchesTheMachine)
{
    // Reads the machine's real key and button state. On an untouched test machine every field must
    // read as not held, since the shield relies on this state.
    const auto state = Kestrix::ui::PhysicalInput::fromSystem();
    EXPECT_FALSE (state.ctrl || state.shift || state.alt || state.leftWindowsKey || state.rightWindowsKey
                  || state.leftButton || state.rightButton || state.middleButton);
}
