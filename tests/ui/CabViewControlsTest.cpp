// The cab view with its own controls in place: selectors, knobs and their
// read-outs, the status step, and a picture with a read-out showing.
#include "PixelProbes.h"

#include "cabpanel/CabView.h"
#include "content/FactoryCabs.h"
#include "engine/PluginProcessor.h"
#include "uikit/UiClock.h"

#include <gtest/gtest.h>

using Kestrix::ui::ManualClock;

namespace
{
class CabViewControlsTest : public ::testing::Test
{
protected:
    CabViewControlsTest() { view.setSize (992, 576); }

    // Reads the plain parameter value, e.g. a cab index of 3.0 rather than its normalised form.
    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    // tickStatus is given the time from the shared clock, which the fixture's ManualClock sets, so
    // clock.advance before tick () sets the time the status step sees.
    void tick() { view.tickStatus (Kestrix::ui::Clock::millisecondCounter()); }

    // Builds a mouse event on the main mouse source whose event and originating component are both
    // c, with the given position, press position, keys, click count and dragged flag, stamped with
    // the current time.
    juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods,
                            int clicks, bool dragged)
    {
        const auto time = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, time, downAt, time, clicks, dragged };
    }

    // A vertical drag on a knob by dy pixels (up is positive), with the given keys.
    void dragKnob (juce::Slider& knob, float dy, juce::ModifierKeys keys = {})
    {
        // The drag stays at x = 32 and moves from y = 300 to 300 − dy, so a positive dy drags
        // upwards.
        const juce::Point<float> start (32.0f, 300.0f), end (32.0f, 300.0f - dy);
        // Press and drag carry the left button; the release carries only the given keys, so the
        // button is up.
        const auto held = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
        knob.mouseDown (event (knob, start, start, held, 1, false));
        knob.mouseDrag (event (knob, end, start, held, 1, true));
        knob.mouseUp (event (knob, end, start, keys, 1, true));
    }

    ManualClock clock { 200000.0 };
    TramloAudioProcessor processor;
    tlo::CabView view { processor };
};
} // namespace

// The parameter index starts at 1 while the table starts at 0: stepping from index before to
// before + 1 shows table[before], and a host index of 3 shows table[2].
TEST_F (CabViewControlsTest, NextOnCab1StepsItsIndexAndShowsTheNextName)
{
    const auto& table = factoryCabs();
    const int before = juce::roundToInt (plain ("cab1Index"));
    view.getSelector (1).getNextButton().onClick();
    EXPECT_EQ (plain ("cab1Index"), (float) (before + 1));
    EXPECT_EQ (view.getSelectorBox (1).getText(), table[(size_t) before].name);
    EXPECT_EQ (plain ("cab2Index"), 10.0f);
    EXPECT_EQ (view.getSelector (1).getBounds(), juce::Rectangle<int> (44, 24, 384, 40));
    EXPECT_EQ (view.getSelector (2).getBounds(), juce::Rectangle<int> (560, 24, 384, 40));

    // A host change reaches the combo on the next tick.
    auto* index = processor.apvts.getParameter ("cab2Index");
    // The plain index 3 is converted to the normalised value a host would send.
    index->setValueNotifyingHost (index->convertTo0to1 (3.0f));
    tick();
    EXPECT_EQ (view.getSelectorBox (2).getText(), table[2].name);
}

TEST_F (CabViewControlsTest, KnobDragDistancesShiftAndReset)
{
    // With shift a 176 px drag moves the delay by 2 × 176 / 17600 = 0.02, without it by 2 × 176 /
    // 2200 = 0.16; the volume moves −100 × 70 / 500 = −14 dB.
    dragKnob (view.getDelayKnob (1), 176.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (plain ("cab1Delay"), 2.0f * 176.0f / 17600.0f, 0.0011f);
    dragKnob (view.getDelayKnob (2), 176.0f);
    EXPECT_NEAR (plain ("cab2Delay"), 2.0f * 176.0f / 2200.0f, 0.0011f);
    dragKnob (view.getVolKnob (1), -100.0f); // 70 dB over 500 px
    EXPECT_NEAR (plain ("cab1Vol"), -14.0f, 0.11f);

    auto& vol = view.getVolKnob (1);
    // A double-click returns the volume to 0 dB.
    vol.mouseDoubleClick (event (vol, { 32.0f, 32.0f }, { 32.0f, 32.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2, false));
    EXPECT_EQ (plain ("cab1Vol"), 0.0f);

    // The blend and room sliders: 425 px for the full range.
    auto& room = view.getRoomSlider();
    // 212.5 px is half of the 425 px that cover the slider's full range, so the value lands at 0.5
    // from 0.
    const juce::Point<float> start (102.0f, 17.0f), end (102.0f + 212.5f, 17.0f);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    room.setValue (0.0, juce::sendNotificationSync);
    room.mouseDown (event (room, start, start, left, 1, false));
    room.mouseDrag (event (room, end, start, left, 1, true));
    room.mouseUp (event (room, end, start, {}, 1, true));
    EXPECT_NEAR (room.getValue(), 0.5, 0.01);
}

TEST_F (CabViewControlsTest, KnobReadoutsShowTheValueWhileDraggedAndThenTheCaption)
{
    auto& label = view.getKnobLabel (1); // cab 1 DELAY
    EXPECT_EQ (label.getText(), "DELAY");
    auto& knob = view.getDelayKnob (1);
    const juce::Point<float> at (32.0f, 32.0f);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    knob.mouseDown (event (knob, at, at, left, 1, false));
    // Pressing the knob replaces the caption with the value at once, before any tick.
    EXPECT_EQ (label.getText(), "0.000ms");
    knob.mouseUp (event (knob, at, at, {}, 1, false));
    clock.advance (50.0);
    tick();
    EXPECT_EQ (label.getAlpha(), 1.0f);
    // After 2500 ms the read-out starts fading, and 250 ms later the caption is back.
    clock.advance (2500.0);
    tick();
    clock.advance (250.0);
    tick();
    EXPECT_EQ (label.getText(), "DELAY");

    EXPECT_EQ (view.getKnobLabel (0).getText(), "VOL");
    EXPECT_EQ (view.getRoomLabel().getText(), "ROOM");
    view.getRoomReadout().beginShowValue();
    // The room read-out shows shortRoomMix as a rounded percentage.
    EXPECT_EQ (view.getRoomLabel().getText(), juce::String (juce::roundToInt (plain ("shortRoomMix") * 100.0f)) + "%");
}

TEST_F (CabViewControlsTest, APendingDelayTextWaitsForTheOtherKnobAndThenShows)
{
    auto& other = view.getDelayReadout (2);
    // A temporary text on cab 2's DELAY read-out makes cab 1's pending text wait until it has
    // faded.
    other.showTemporaryText ("-0.100 ms");
    view.setPendingDelayText (1, "+0.512 ms");
    tick();
    EXPECT_EQ (view.getPendingDelayText(), "+0.512 ms"); // the other shows a temporary text: wait
    clock.advance (2500.0);
    tick(); // the other's text starts to fade
    EXPECT_EQ (view.getPendingDelayText(), "+0.512 ms");
    clock.advance (250.0);
    tick(); // and is gone
    EXPECT_TRUE (view.getPendingDelayText().isEmpty());
    // Knob label 1 sits under cab 1's DELAY knob, the knob the pending text was for.
    EXPECT_EQ (view.getKnobLabel (1).getText(), "+0.512 ms");

    // A result for a knob the user is dragging is dropped.
    view.getDelayKnob (2).onDragStart();
    view.setPendingDelayText (2, "+0.250 ms");
    tick();
    EXPECT_TRUE (view.getPendingDelayText().isEmpty());
    EXPECT_NE (view.getKnobLabel (3).getText(), "+0.250 ms");
}

TEST_F (CabViewControlsTest, StatusStepFlashesNoIrAndForwardsSelectorClicks)
{
    processor.handleFactoryFallback (2);
    processor.applyPendingCabFallbacks();
    tick();
    EXPECT_EQ (view.getSelector (2).getFlashText(), "NO IR");
    EXPECT_TRUE (view.getSelector (1).getFlashText().isEmpty());
    // 1200 ms after the flash began it is gone.
    clock.advance (1200.0);
    tick();
    EXPECT_TRUE (view.getSelector (2).getFlashText().isEmpty());

    tlo::CabSelector* clicked = nullptr;
    view.setSelectorClickHandler ([&] (tlo::CabSelector& s) { clicked = &s; });
    auto& combo = view.getSelectorBox (2);
    combo.mouseDown (event (combo, { 50.0f, 20.0f }, { 50.0f, 20.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, false));
    EXPECT_EQ (clicked, &view.getSelector (2));
    // An empty handler clears the selectors' own click callbacks too.
    view.setSelectorClickHandler ({});
    EXPECT_FALSE (view.getSelector (1).onSelectorClicked);

    // RANDO and ALIGN flash when clicked.
    view.getAlignButton().onClick();
    EXPECT_TRUE (view.getAlignButton().getLastClickTime().has_value());
}

TEST_F (CabViewControlsTest, PictureWithAReadoutShowing)
{
    auto& knob = view.getVolKnob (2);
    knob.setValue (-6.5, juce::sendNotificationSync);
    view.getKnobReadout (2).beginShowValue();
    clock.advance (60.0);
    tick();
    ASSERT_EQ (view.getKnobLabel (2).getText(), "-6.5dB");

    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (pixels::writeScreen (image, "cab-view-readout.png"));

    // Probes: the selector pill's left end, the knob's body, an ON tile.
    EXPECT_EQ (pixels::argbAt (image, 44 + 16, 24 + 20), 0xFF383838u);
    const auto knobCentre = knob.getBounds().getCentre();
    EXPECT_EQ (pixels::argbAt (image, knobCentre.x, knobCentre.y), 0xFF383838u);
    const auto on = view.getOnButton (1).getBounds();
    EXPECT_EQ (pixels::argbAt (image, on.getX() + 3, on.getCentreY()), 0xFF383838u);
}
