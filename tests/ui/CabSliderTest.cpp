// The cab panel's slider (drag distances, Shift during a drag, resets) and the
// value read-out under it, with the UI clock stepped by hand.
#include "UiTestSupport.h"

#include "cabpanel/InteractiveSlider.h"
#include "cabpanel/ValueReadout.h"
#include "uikit/UiClock.h"

#include <gtest/gtest.h>

#include <memory>

using Kestrix::ui::ManualClock;

namespace
{
// These are the modifier sets for presses and drags. `alt` has no button bit and serves as a
// release while Alt is still held.
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys leftShift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys leftAlt (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);

// Mouse input handed straight to a slider, as its window would.
class Mouse
{
public:
    explicit Mouse (juce::Slider& s) : slider (s) {}

    // The press position is saved so later drag and release events report it as the mouse-down
    // position.
    void press (juce::Point<float> at, juce::ModifierKeys mods = left, int clicks = 1)
    {
        downAt = at;
        slider.mouseDown (event (at, mods, clicks, false));
    }
    void drag (juce::Point<float> to, juce::ModifierKeys mods = left) { slider.mouseDrag (event (to, mods, 1, true)); }
    // Releases default to no modifiers, since the button is up. `dragged` tells the slider whether
    // the mouse moved after the press.
    void release (juce::Point<float> at, juce::ModifierKeys mods = {}, bool dragged = false)
    {
        slider.mouseUp (event (at, mods, 1, dragged));
    }
    void doubleClick (juce::Point<float> at) { slider.mouseDoubleClick (event (at, left, 2, false)); }

    // A press without movement and its release.
    void click (juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        press (at, mods);
        // The button bit is stripped for the release, while Shift or Alt stay as they were.
        release (at, mods.withoutMouseButtons());
    }

private:
    // Event time and down time are the same instant. The slider is both the event and originating
    // component, and the down position comes from the last `press`.
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks, bool dragged) const
    {
        const auto time = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &slider, &slider, time, downAt, time, clicks, dragged };
    }

    // The slider is held by reference and must outlive the `Mouse`.
    juce::Slider& slider;
    juce::Point<float> downAt;
};

// The knob is a 0..1 rotary with vertical drag and no text box, starting at 0. Its drag distance
// is left at the slider's default.
std::unique_ptr<tlo::InteractiveSlider> makeKnob()
{
    auto knob = std::make_unique<tlo::InteractiveSlider>();
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob->setRange (0.0, 1.0);
    knob->setValue (0.0, juce::dontSendNotification);
    knob->setSize (64, 64);
    return knob;
}

std::unique_ptr<tlo::InteractiveSlider> makeLinear()
{
    auto slider = std::make_unique<tlo::InteractiveSlider>();
    slider->setSliderStyle (juce::Slider::LinearHorizontal);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // With snapping off, a press never jumps the value to the mouse. Only drag distance moves it.
    slider->setSliderSnapsToMousePosition (false);
    slider->setRange (0.0, 1.0);
    slider->setValue (0.0, juce::dontSendNotification);
    slider->setSize (204, 34);
    return slider;
}
} // namespace

TEST (InteractiveSlider, TheDragDistanceCoversTheFullRange)
{
    struct Case
    {
        const char* what;
        bool linear;
        int normal, fine;
        bool shift;
        float distance;
    };
    // A normal distance of 0 skips `setDragDistances`, testing the default of 500 px and 4000 px
    // with Shift. Each fine distance is 8 × the normal one, for example DELAY at 2200 and 17600.
    const Case cases[] = {
        { "VOL knob", false, 0, 0, false, 500.0f },
        { "VOL knob with Shift", false, 0, 0, true, 4000.0f },
        { "DELAY knob", false, 2200, 17600, false, 2200.0f },
        { "DELAY knob with Shift", false, 2200, 17600, true, 17600.0f },
        { "blend slider", true, 425, 3400, false, 425.0f },
        { "blend slider with Shift", true, 425, 3400, true, 3400.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto slider = c.linear ? makeLinear() : makeKnob();
        if (c.normal > 0)
            slider->setDragDistances (c.normal, c.fine);
        const auto mods = c.shift ? leftShift : left;
        Mouse mouse (*slider);
        const juce::Point<float> start (100.0f, 20.0f);
        // Knobs go up as the mouse goes up, linear sliders as it goes right.
        const auto direction = c.linear ? juce::Point<float> (1.0f, 0.0f) : juce::Point<float> (0.0f, -1.0f);

        mouse.press (start, mods);
        mouse.drag (start + direction * (c.distance * 0.5f), mods);
        // Half the distance gives half the range. For the DELAY knob, 1100 px gives 0.5.
        EXPECT_NEAR (slider->getValue(), 0.5, 1e-3);
        mouse.drag (start + direction * c.distance, mods);
        EXPECT_NEAR (slider->getValue(), 1.0, 1e-6);
        mouse.release (start + direction * c.distance, mods.withoutMouseButtons(), true);
    }
}

TEST (InteractiveSlider, ShiftDuringADragChangesTheDistanceWithoutAJump)
{
    auto knob = makeKnob();
    Mouse mouse (*knob);
    mouse.press ({ 30.0f, 300.0f });
    // 100 px up out of 500 gives 0.2.
    mouse.drag ({ 30.0f, 200.0f }); // 100 of 500 px
    EXPECT_NEAR (knob->getValue(), 0.2, 1e-6);

    // Pressing Shift mid-drag keeps the value and only changes the scale: 40 px at 4000 px adds
    // 0.01.
    mouse.drag ({ 30.0f, 160.0f }, leftShift); // 40 of 4000 px more
    EXPECT_NEAR (knob->getValue(), 0.21, 1e-6);
    mouse.drag ({ 30.0f, 120.0f }, leftShift);
    EXPECT_NEAR (knob->getValue(), 0.22, 1e-6);

    // Releasing Shift switches back to 500 px without a jump: 50 px up adds 0.1, from 0.22 to
    // 0.32.
    mouse.drag ({ 30.0f, 70.0f }); // Shift released: 50 of 500 px
    EXPECT_NEAR (knob->getValue(), 0.32, 1e-6);

    // Back down past the start: the same path returns to where it began.
    mouse.drag ({ 30.0f, 120.0f });
    EXPECT_NEAR (knob->getValue(), 0.22, 1e-6);
    mouse.release ({ 30.0f, 120.0f }, {}, true);
}

TEST (InteractiveSlider, ResetsByDoubleClickAndByAnAltClickThatDoesNotDrag)
{
    uitest::SmallProcessor processor;
    auto* gain = processor.apvts.getParameter ("gain"); // default 0.5
    auto knob = makeKnob();
    // The attachment ties the knob to "gain", so resets are seen as parameter values.
    juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor.apvts, "gain", *knob);

    // The attachment listens to the slider as this does.
    struct Counter : juce::AudioProcessorParameter::Listener, juce::Slider::Listener
    {
        void parameterValueChanged (int, float) override {}
        // Only gesture starts are counted.
        void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
        void sliderValueChanged (juce::Slider*) override { ++changes; }
        int changes = 0, gestures = 0;
    } counter;
    gain->addListener (&counter);
    knob->addListener (&counter);
    int resets = 0;
    knob->onReset = [&] { ++resets; };
    Mouse mouse (*knob);

    // At the default already: the reset still runs, in a host gesture, and
    // the value reaches the slider's listeners.
    mouse.doubleClick ({ 30.0f, 30.0f });
    EXPECT_EQ (resets, 1);
    EXPECT_GE (counter.changes, 1);
    EXPECT_GE (counter.gestures, 1);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f);

    knob->setValue (0.9, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (gain->getValue(), 0.9f);
    mouse.doubleClick ({ 30.0f, 30.0f });
    EXPECT_EQ (resets, 2);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f);

    // An Alt-click resets on release, not on the press.
    knob->setValue (0.8, juce::sendNotificationSync);
    // The Alt-press alone leaves 0.8 in place, and the reset happens on the release.
    mouse.press ({ 30.0f, 30.0f }, leftAlt);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.8f);
    mouse.release ({ 30.0f, 30.0f }, alt);
    EXPECT_EQ (resets, 3);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f);

    // Alt released before the button still counts; an Alt-press that drags does not.
    knob->setValue (0.8, juce::sendNotificationSync);
    // The release carries no Alt, yet it still resets, because Alt was held at the press.
    mouse.press ({ 30.0f, 30.0f }, leftAlt);
    mouse.release ({ 30.0f, 30.0f }, {});
    EXPECT_EQ (resets, 4);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f);

    knob->setValue (0.8, juce::sendNotificationSync);
    // A 20 px drag up moves the value away from 0.8 and cancels the reset on release.
    mouse.press ({ 30.0f, 30.0f }, leftAlt);
    mouse.drag ({ 30.0f, 10.0f }, leftAlt);
    mouse.release ({ 30.0f, 10.0f }, alt, true);
    EXPECT_EQ (resets, 4);
    EXPECT_NE (gain->getValue(), 0.5f);

    // A disabled slider does not reset.
    knob->setValue (0.8, juce::sendNotificationSync);
    // A disabled knob ignores both a double-click and an Alt-click, so the value stays at 0.8 and
    // the count at 4.
    knob->setEnabled (false);
    mouse.doubleClick ({ 30.0f, 30.0f });
    mouse.click ({ 30.0f, 30.0f }, leftAlt);
    EXPECT_EQ (resets, 4);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.8f);

    // `counter` is destroyed before the knob and the processor, so it is unregistered from both
    // first.
    knob->removeListener (&counter);
    gain->removeListener (&counter);
}

TEST (InteractiveSlider, ResendingAValueReachesListenersAtTheEdgesOfTheRange)
{
    for (const double value : { 0.0, 0.5, 1.0 })
    {
        auto knob = makeKnob();
        knob->setValue (value, juce::dontSendNotification);
        int changes = 0;
        knob->onValueChange = [&] { ++changes; };
        // `resendValue` fires `onValueChange` exactly once, leaves the value unchanged, and works
        // at 0, 0.5 and 1 alike.
        knob->resendValue();
        EXPECT_EQ (changes, 1) << value;
        EXPECT_EQ (knob->getValue(), value);
    }
}

//==============================================================================
namespace
{
struct ReadoutFixture : ::testing::Test
{
    ReadoutFixture()
    {
        knob = makeKnob();
        label = std::make_unique<juce::Label>();
        // The formatter shows the knob value with 2 decimals, and the caption is "VOL". The last
        // two arguments are seconds: a 2500 ms hold after release and a 250 ms fade-out, as the
        // steps below show.
        readout = std::make_unique<tlo::ValueReadout> (
            *knob, *label, [this] { return juce::String (knob->getValue(), 2); }, true, "VOL", 2.5, 0.25);
    }

    // The clock is set first, so `tick` and anything reading the UI clock see the same time.
    void tickAt (double ms)
    {
        clock.set (ms);
        readout->tick (Kestrix::ui::Clock::millisecondCounter());
    }
    void tickBy (double ms) { tickAt (clock.now() + ms); }
    float alpha() const { return label->getAlpha(); }
    // A component keeps its opacity as a byte.
    static constexpr float alphaStep = 1.0f / 255.0f;
    juce::String text() const { return label->getText(); }

    // The clock starts at 10000 ms, and all steps are relative to it.
    ManualClock clock { 10000.0 };
    std::unique_ptr<tlo::InteractiveSlider> knob;
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<tlo::ValueReadout> readout;
};
} // namespace

TEST_F (ReadoutFixture, AClickShowsTheValueHoldsItAndFadesBackToTheCaption)
{
    EXPECT_EQ (text(), "VOL");
    EXPECT_EQ (alpha(), 1.0f);
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::caption);
    // The label never takes mouse clicks, so presses over it reach what lies below.
    bool clicksOnLabel = true, clicksOnChildren = true;
    label->getInterceptsMouseClicks (clicksOnLabel, clicksOnChildren);
    EXPECT_FALSE (clicksOnLabel || clicksOnChildren);

    Mouse mouse (*knob);
    // A press swaps the caption for the value at alpha 0, which then fades in over 50 ms: 25 ms
    // gives 0.5.
    mouse.press ({ 30.0f, 30.0f });
    EXPECT_EQ (text(), "0.00");
    EXPECT_EQ (alpha(), 0.0f);
    tickBy (25.0);
    EXPECT_NEAR (alpha(), 0.5f, alphaStep);
    tickBy (25.0);
    EXPECT_EQ (alpha(), 1.0f);
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::valueShown);

    // While the button is down, the value stays shown however long it is held.
    tickBy (5000.0); // held for as long as the button is
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::valueShown);
    mouse.release ({ 30.0f, 30.0f });
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::holding);

    // The hold is counted from the release. At 2499 ms it is still holding, and at 2500 ms the
    // fade-out begins.
    tickBy (2499.0);
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::holding);
    tickBy (1.0);
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::fadingOut);
    tickBy (125.0);
    EXPECT_NEAR (alpha(), 0.5f, alphaStep);
    EXPECT_EQ (text(), "0.00");
    // After 250 ms the value has faded to 0. The text switches to the caption, which then fades
    // back in over another 250 ms.
    tickBy (125.0);
    EXPECT_EQ (text(), "VOL");
    EXPECT_EQ (alpha(), 0.0f);
    EXPECT_FALSE (readout->isActive());
    tickBy (125.0);
    EXPECT_NEAR (alpha(), 0.5f, alphaStep);
    tickBy (125.0);
    EXPECT_EQ (alpha(), 1.0f);
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::caption);
}

TEST_F (ReadoutFixture, ADragDuringTheFadeOutContinuesFromTheCurrentOpacity)
{
    Mouse mouse (*knob);
    mouse.click ({ 30.0f, 30.0f });
    tickBy (50.0);
    tickBy (2500.0);
    // The steps are 50 ms of fade-in, the 2500 ms hold, then 150 ms of the 250 ms fade-out,
    // leaving alpha 0.4.
    tickBy (150.0); // fading out: 1 - 150 / 250
    ASSERT_NEAR (alpha(), 0.4f, alphaStep);

    // A new press resumes the 50 ms fade-in from the current 0.4, at 0.02 per ms: 10 ms gives 0.6,
    // and 20 ms more reaches 1.
    mouse.press ({ 30.0f, 30.0f });
    EXPECT_NEAR (alpha(), 0.4f, alphaStep); // no blink
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::valueFadingIn);
    tickBy (10.0);
    EXPECT_NEAR (alpha(), 0.6f, alphaStep);
    tickBy (20.0);
    EXPECT_EQ (alpha(), 1.0f);

    // The value follows the drag.
    mouse.drag ({ 30.0f, 5.0f });
    EXPECT_EQ (text(), "0.05");
    mouse.release ({ 30.0f, 5.0f }, {}, true);
}

TEST_F (ReadoutFixture, ATemporaryTextReplacesTheCaptionAndHidesValueChanges)
{
    // Temporary text fades in at the same 50 ms rate as a value.
    readout->showTemporaryText ("+0.512 ms");
    EXPECT_EQ (text(), "+0.512 ms");
    EXPECT_EQ (alpha(), 0.0f);
    tickBy (25.0);
    EXPECT_NEAR (alpha(), 0.5f, alphaStep);
    tickBy (25.0);
    EXPECT_EQ (alpha(), 1.0f);

    // While temporary text is up, value changes do not replace it.
    knob->setValue (0.7, juce::sendNotificationSync);
    EXPECT_EQ (text(), "+0.512 ms");

    // The 2.5 s hold for temporary text runs from when it was shown (50 + 2450 ms), not from the
    // end of its fade-in.
    tickBy (2450.0); // 2.5 s after it was shown
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::fadingOut);
    tickBy (250.0);
    EXPECT_EQ (text(), "VOL");
    EXPECT_TRUE (readout->getTemporaryText().isEmpty());

    // Faded out early, from the opacity it has.
    readout->showTemporaryText ("+1.000 ms");
    tickBy (40.0);
    ASSERT_NEAR (alpha(), 0.8f, alphaStep);
    // An early fade-out starts from the current 0.8 and falls at 1 per 250 ms: 100 ms takes off
    // 0.4, and 200 ms reaches 0.
    readout->fadeOutTemporaryText();
    tickBy (0.0);
    EXPECT_NEAR (alpha(), 0.8f, alphaStep);
    tickBy (100.0);
    EXPECT_NEAR (alpha(), 0.4f, alphaStep);
    tickBy (100.0);
    EXPECT_EQ (text(), "VOL");
}

TEST_F (ReadoutFixture, AnEarlyFadeOutLeavesADraggedValueAlone)
{
    Mouse mouse (*knob);
    mouse.press ({ 30.0f, 30.0f });
    tickBy (50.0);
    // While the knob is pressed, a temporary-text fade-out is ignored and the value stays at full
    // opacity.
    readout->fadeOutTemporaryText();
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::valueShown);
    tickBy (1000.0);
    EXPECT_EQ (alpha(), 1.0f);
    mouse.release ({ 30.0f, 30.0f });
}

TEST_F (ReadoutFixture, TheSlidersCallbacksRunFirstAndComeBackWhenTheReadoutGoes)
{
    std::vector<std::string> calls;
    // The read-out is destroyed before the owner's handlers are set, so the new read-out wraps
    // these handlers.
    readout.reset();
    knob->onDragStart = [&] { calls.push_back ("start"); };
    knob->onValueChange = [&] { calls.push_back ("value:" + label->getText().toStdString()); };
    readout = std::make_unique<tlo::ValueReadout> (
        *knob, *label, [this] { return juce::String (knob->getValue(), 1); }, false, juce::String(), 2.5, 0.25);
    EXPECT_FALSE (label->isVisible());
    EXPECT_EQ (text(), "");

    knob->onDragStart();
    EXPECT_TRUE (label->isVisible());
    knob->setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (text(), "0.5");
    // The owner's handler ran before the read-out changed the label.
    EXPECT_EQ (calls, (std::vector<std::string> { "start", "value:0.0" }));

    // Destroying the read-out restores the owner's handlers exactly as they were. The owner never
    // set `onDragEnd`, so it is empty again.
    readout.reset();
    calls.clear();
    knob->onDragStart();
    EXPECT_EQ (calls, (std::vector<std::string> { "start" }));
    EXPECT_FALSE (knob->onDragEnd);

    // Without a caption the read-out ends hidden and empty.
    readout = std::make_unique<tlo::ValueReadout> (*knob, *label, nullptr, false, juce::String(), 2.5, 0.0);
    readout->beginShowValue();
    EXPECT_EQ (text(), "");
    // `onDragEnd` is the read-out's own handler here. Calling it starts the 2500 ms hold, and
    // after the fade the label ends hidden.
    knob->onDragEnd();
    tickBy (2500.0);
    tickBy (250.0); // a fade of 0 s means the default 250 ms
    EXPECT_FALSE (label->isVisible());
    EXPECT_EQ (readout->getState(), tlo::ValueReadout::hidden);
}
