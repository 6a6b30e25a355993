// Alignment results on the two DELAY read-outs, with the UI clock stepped by hand.
#include "cabpanel/AlignResult.h"
#include "cabpanel/InteractiveSlider.h"
#include "cabpanel/ValueReadout.h"
#include "uikit/UiClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Pairs a 0 to 2 knob and its label with a ValueReadout whose value text is the knob value to
// three decimals plus "ms"; the caption is the text the label falls back to when the readout is
// idle.
struct DelayColumn
{
    explicit DelayColumn (const char* caption)
    {
        knob.setRange (0.0, 2.0);
        // The formatter captures this, so a DelayColumn has to stay at the address where it was
        // built.
        readout = std::make_unique<tlo::ValueReadout> (knob, label, [this] { return juce::String (knob.getValue(), 3) + "ms"; }, true,
                                                       caption, 2.5, 0.25);
    }

    tlo::InteractiveSlider knob;
    juce::Label label;
    std::unique_ptr<tlo::ValueReadout> readout;
};

class AlignResult : public ::testing::Test
{
protected:
    // Steps the manual clock 16 ms at a time until at least ms has passed, ticking both readouts
    // and then serving the pending text on each step; tick (100) runs 7 steps, 112 ms, and the
    // overshoot is not carried into the next call.
    void tick (double ms)
    {
        const double end = clock.now() + ms;
        while (clock.now() < end)
        {
            clock.advance (16.0);
            const auto now = Kestrix::ui::Clock::millisecondCounter();
            cab1.readout->tick (now);
            cab2.readout->tick (now);
            // Served after both readouts have ticked, so a fade that ends in this step releases
            // the waiting text in the same step.
            tlo::servePendingDelayText (cab1.readout.get(), cab2.readout.get(), pending);
        }
    }

    Kestrix::ui::ManualClock clock;
    DelayColumn cab1 { "DELAY" }, cab2 { "DELAY" };
    tlo::PendingDelayText pending;
};
} // namespace

TEST_F (AlignResult, TheDelayedCabShowsItsDelayAtOnceWhenTheOtherReadoutIsIdle)
{
    struct Case
    {
        float d1, d2;
        const char* text1;
        const char* text2;
    };
    const Case cases[] = {
        { 0.512f, 0.0f, "+0.512 ms", "DELAY" },
        { 0.0f, 1.25f, "DELAY", "+1.250 ms" },
        { 0.0004f, 0.3f, "DELAY", "+0.300 ms" },  // 0.0004 shows as 0.000: cab 1 counts as not delayed
        { 0.0f, 0.0f, "DELAY", "DELAY" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.d1) + ", " + juce::String (c.d2));
        // Three seconds lets any earlier case's text fade, so both readouts start each case idle.
        tick (3000.0);
        tlo::showAlignResult (cab1.readout.get(), cab2.readout.get(), c.d1, c.d2, pending);
        EXPECT_TRUE (pending.text.isEmpty());
        EXPECT_EQ (cab1.label.getText(), juce::String (c.text1));
        EXPECT_EQ (cab2.label.getText(), juce::String (c.text2));
    }
}

TEST_F (AlignResult, AResultWaitsWhileTheOtherTextFadesAndIsShownAfterwards)
{
    cab1.readout->showTemporaryText ("+0.100 ms");
    tick (100.0);

    // Cab 1 is still showing its temporary text, so cab 2's result is parked in pending and cab 1
    // starts fading instead.
    tlo::showAlignResult (cab1.readout.get(), cab2.readout.get(), 0.0f, 0.75f, pending);
    EXPECT_EQ (pending.text, "+0.750 ms");
    EXPECT_EQ (pending.cab, 2);
    EXPECT_EQ (cab1.readout->getState(), tlo::ValueReadout::fadingOut);
    EXPECT_EQ (cab2.label.getText(), "DELAY");

    // Cab 1's text needs its 250 ms fade-out before cab 2 may show.
    tick (160.0);
    EXPECT_EQ (pending.text, "+0.750 ms");
    // Two 160 ms calls put 320 ms after the fade began, past its 250 ms, so the parked text
    // reaches cab 2 and cab 1 is back on its caption.
    tick (160.0);
    EXPECT_TRUE (pending.text.isEmpty());
    EXPECT_EQ (cab2.label.getText(), "+0.750 ms");
    EXPECT_EQ (cab1.label.getText(), "DELAY");
}

TEST_F (AlignResult, APendingTextIsDroppedWhenTheUserTakesAKnob)
{
    for (int knobTaken : { 1, 2 })
    {
        SCOPED_TRACE (knobTaken);
        tick (3000.0);
        cab1.readout->showTemporaryText ("+0.100 ms");
        tlo::showAlignResult (cab1.readout.get(), cab2.readout.get(), 0.0f, 0.75f, pending);
        ASSERT_FALSE (pending.text.isEmpty());

        // A drag on cab 2's own knob, or on cab 1's knob while its text fades.
        (knobTaken == 2 ? cab2 : cab1).readout->beginShowValue();
        tick (16.0);
        EXPECT_TRUE (pending.text.isEmpty());
        EXPECT_NE (cab2.label.getText(), "+0.750 ms");
    }
}

TEST_F (AlignResult, AFailedAlignmentOnlyFadesBothTemporaryTexts)
{
    cab1.readout->showTemporaryText ("+0.100 ms");
    cab2.readout->showTemporaryText ("+0.200 ms");
    // A stale parked result, which a failed alignment has to clear as well.
    pending = { "+0.300 ms", 2 };

    tlo::showAlignResult (cab1.readout.get(), cab2.readout.get(), 0.0f, 0.0f, pending);

    EXPECT_TRUE (pending.text.isEmpty());
    EXPECT_EQ (cab1.readout->getState(), tlo::ValueReadout::fadingOut);
    EXPECT_EQ (cab2.readout->getState(), tlo::ValueReadout::fadingOut);
    tick (300.0);
    EXPECT_EQ (cab1.label.getText(), "DELAY");
    EXPECT_EQ (cab2.label.getText(), "DELAY");

    // Null read-outs are allowed.
    tlo::showAlignResult (nullptr, nullptr, 0.5f, 0.0f, pending);
    tlo::servePendingDelayText (nullptr, nullptr, pending);
    EXPECT_TRUE (pending.text.isEmpty());
}
