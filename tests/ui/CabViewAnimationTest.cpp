// The cab view's 16 ms tick with the UI clock stepped by hand: levers, LEDs,
// the UNMUD meter, the no-IR flashes, stalls, and what a quiet tick costs.
#include "../unit/AllocationTrap.h"
#include "PixelProbes.h"
#include "RepaintProbes.h"

#include "cabpanel/AlignResult.h"
#include "cabpanel/CabAnimation.h"
#include "cabpanel/CabSelector.h"
#include "cabpanel/CabView.h"
#include "cabpanel/EqCard.h"
#include "cabpanel/PanelArt.h"
#include "cabpanel/PanelGeometry.h"
#include "content/UserCabLibraries.h"
#include "editor/TramloAudioProcessorEditor.h"
#include "engine/PluginProcessor.h"
#include "uikit/UiClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Members are built in declaration order, so the ManualClock exists before the processor and the
// view and is destroyed after them; each test then drives time only through it.
class CabViewTick : public ::testing::Test
{
protected:
    CabViewTick()
    {
        // 992 × 576 is the size whose cached panel image the cache test below expects to be 2 ×
        // 992 = 1984 pixels wide.
        view.setBounds (0, 0, 992, 576);
        view.setVisible (true);
    }

    // n ticks of 16 ms each.
    void ticks (int n, double stepMs = 16.0)
    {
        // The clock is advanced before each callback, so every tick sees exactly stepMs elapsed
        // with no real timer; ticks (5) therefore moves the animation 80 ms.
        for (int i = 0; i < n; ++i)
        {
            clock.advance (stepMs);
            view.timerCallback();
        }
    }

    // setValueNotifyingHost takes the normalised 0..1 value; for cabEqBypass 1 lowers the EQ lever
    // and 0 raises it, the reverse of unmudOn.
    void setParameter (const char* id, float normalised) { processor.apvts.getParameter (id)->setValueNotifyingHost (normalised); }

    Kestrix::ui::ManualClock clock;
    TramloAudioProcessor processor;
    tlo::CabView view { processor };
};
} // namespace

// The lever moves 16/80 = 0.2 per 16 ms tick and the LED 16/250 = 0.064, so after 5 ticks the
// lever is at 1 and the LED at 0.32, after 15 the LED is at 0.96, and the 16th clamps it to 1.
TEST_F (CabViewTick, HostAutomationOfTheEqMovesTheLeverOver80MsAndTheLedOver250Ms)
{
    setParameter (ParamIds::cabEqBypass, 1.0f);
    // Twenty ticks are 320 ms, longer than both the 80 ms lever and the 250 ms LED, so both rest
    // at 0 before the switch.
    ticks (20);
    ASSERT_EQ (view.getEqLever(), 0.0f);
    ASSERT_EQ (view.getEqLed(), 0.0f);
    ASSERT_FALSE (view.getEqSwitch().getToggleState());

    setParameter (ParamIds::cabEqBypass, 0.0f);
    // One tick both picks up the host's new value and advances the animation by its first 16 ms.
    ticks (1);
    EXPECT_NEAR (view.getEqLever(), 0.2f, 1e-5f);
    EXPECT_NEAR (view.getEqLed(), 0.064f, 1e-5f);
    EXPECT_TRUE (view.getEqSwitch().getToggleState()) << "the switch follows on the next tick";
    // The EQ card fades along with the LED: part-way after one tick, at 1 only once the LED
    // reaches 1.
    EXPECT_LT (view.getEqCard().getEqFade(), 1.0f);
    EXPECT_GT (view.getEqCard().getEqFade(), 0.0f);

    ticks (3);
    EXPECT_LT (view.getEqLever(), 1.0f);
    ticks (1);  // 80 ms
    EXPECT_EQ (view.getEqLever(), 1.0f);
    EXPECT_NEAR (view.getEqLed(), 0.32f, 1e-5f);

    ticks (10);  // 240 ms
    EXPECT_NEAR (view.getEqLed(), 0.96f, 1e-5f);
    ticks (1);
    EXPECT_EQ (view.getEqLed(), 1.0f);
    EXPECT_EQ (view.getEqCard().getEqFade(), 1.0f);

    // The UNMUD lever and LED did not move.
    EXPECT_EQ (view.getUnmudLever(), 0.0f);
    EXPECT_EQ (view.getUnmudLed(), 0.0f);
}

TEST_F (CabViewTick, AStalledTimerAdvancesTheAnimationByAtMostATenthOfASecond)
{
    setParameter (ParamIds::unmudOn, 0.0f);
    // Two ticks let the view take the off state first, so the long step below measures a whole
    // off-to-on travel.
    ticks (2);
    setParameter (ParamIds::unmudOn, 1.0f);

    // The 5000 ms step is clamped to 100 ms: the lever needs 80 ms and lands at 1, while the LED
    // reaches 100/250 = 0.4.
    ticks (1, 5000.0);
    EXPECT_EQ (view.getUnmudLever(), 1.0f);
    EXPECT_NEAR (view.getUnmudLed(), 0.4f, 1e-5f);
}

TEST_F (CabViewTick, BothNoIrBitsFlashBothSelectorsInOneTickAndOnlyOnce)
{
    ticks (2);
    // Both fallbacks are queued before they are applied, so both no-IR bits are set together for a
    // single tick to take.
    processor.handleFactoryFallback (1);
    processor.handleFactoryFallback (2);
    processor.applyPendingCabFallbacks();

    ticks (1);
    // Selector 1's flash start is the reference that selector 2 must equal, which shows both
    // flashes began in the same tick.
    const auto start = view.getSelector (1).getFlashStart();
    for (int cab : { 1, 2 })
    {
        EXPECT_EQ (view.getSelector (cab).getFlashText(), "NO IR") << cab;
        EXPECT_EQ (view.getSelector (cab).getFlashStart(), start) << cab;
    }

    ticks (1);
    // A second tick must not restart the flash; the bits are cleared once read.
    EXPECT_EQ (view.getSelector (1).getFlashStart(), start) << "the bits are taken once";
    // 80 more ticks are 1280 ms, longer than the 1200 ms after which the controls test sees the
    // flash gone.
    ticks (80);
    EXPECT_TRUE (view.getSelector (2).getFlashText().isEmpty());
}

TEST_F (CabViewTick, AQuietTickRepaintsNothingAndAllocatesNothing)
{
    // 30 ticks (480 ms) let every animation finish, so the measured second starts from rest.
    ticks (30);

    // The recorder is attached only after the view has settled, so it counts the quiet ticks'
    // repaints alone.
    auto& recorder = repaints::Recorder::on (view);  // the view owns it

    int allocations = 0;
    {
        // The trap counts only inside its scope; the count is read before the scope ends, while
        // the trap still exists.
        testing_support::AllocationTrap trap;
        ticks (63);  // about 1 s
        allocations = trap.allocations();
    }
    const int quietRepaints = recorder.count();

    // A change does repaint: the recorder sees the view's repaints.
    setParameter (ParamIds::unmudOn, processor.apvts.getParameter (ParamIds::unmudOn)->getValue() > 0.5f ? 0.0f : 1.0f);
    ticks (1);
    const int afterChange = recorder.count();
    view.setCachedComponentImage (nullptr);

    EXPECT_EQ (quietRepaints, 0);
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (afterChange, 0);
}

// A lever switching over repaints every pixel it changes: its shadow and
// ball reach beyond the invisible switch button above and below. Each lever
// both ways; the picture after the animation is compared with the one before.
TEST_F (CabViewTick, ASwitchingLeverRepaintsEverythingItChanges)
{
    // onValue is the normalised value that raises the lever: 0 for EQ, whose parameter is a
    // bypass, and 1 for UNMUD.
    struct Case
    {
        const char* name;
        const char* parameter;
        float onValue; // the parameter's value that turns the lever up
        float leverX;
    };
    for (const Case c : { Case { "EQ", ParamIds::cabEqBypass, 0.0f, tlo::panel::eqLeverX },
                          Case { "UNMUD", ParamIds::unmudOn, 1.0f, tlo::panel::unmudLeverX } })
    {
        for (const bool on : { true, false })
        {
            SCOPED_TRACE (juce::String (c.name) + (on ? " on" : " off"));
            // The parameter first takes the opposite of the target state, e.g. EQ on starts from
            // bypass 1 and then goes to 0.
            setParameter (c.parameter, on ? 1.0f - c.onValue : c.onValue);
            ticks (30);
            const auto before = pixels::snapshot (view);

            auto& recorder = repaints::Recorder::on (view);
            setParameter (c.parameter, on ? c.onValue : 1.0f - c.onValue);
            // 30 ticks are 480 ms, beyond the 80 ms lever and 250 ms LED travel.
            ticks (30); // lever and LED have arrived
            const auto after = pixels::snapshot (view);
            const auto changes = recorder.changesBetween (before, after);
            juce::RectangleList<int> requested;
            for (const auto& area : recorder.areas)
                requested.add (area);
            view.setCachedComponentImage (nullptr);

            EXPECT_GT (changes.changed, 0);
            EXPECT_EQ (changes.unrequested, 0) << "of " << changes.changed << " changed pixels";
            // The lever area is rounded outwards to whole pixels so a fractional edge does not
            // leave a partly covered pixel outside the check.
            const auto lever = tlo::toggleLeverArea (c.leverX, tlo::panel::leverY).getSmallestIntegerContainer();
            EXPECT_TRUE (requested.containsRectangle (lever)) << lever.toString();
        }
    }
}

// A slot loading a user library shows its progress: the selector repaints
// when the percentage moves, never while it stands still.
TEST_F (CabViewTick, ALoadingProgressRepaintsOnlyWhenItsPercentageMoves)
{
    // progress[0] feeds selector 1; a value from 0 to 1 shows a loading percentage and -1 returns
    // the box to the cab name.
    auto& libraries = processor.getUserCabLibraries();
    ticks (30);
    auto& recorder = repaints::Recorder::on (view);
    // The selector's bounds are taken into the view's coordinates, the space the recorder's areas
    // are compared in.
    const auto selector = view.getLocalArea (&view.getSelector (1), view.getSelector (1).getLocalBounds());

    libraries.progress[0].store (0.4f);
    ticks (1);
    EXPECT_EQ (view.getSelectorBox (1).getText(), "Loading IRs... 40%");
    EXPECT_GT (recorder.count(), 0);
    EXPECT_TRUE (recorder.allInside (selector));

    // The recorder is cleared so the still-40% check below counts only its own 30 ticks.
    recorder.clear();
    // 0.401 still reads 40%, so the text, and so the repaint, must not change.
    libraries.progress[0].store (0.401f); // still 40 %
    ticks (30);
    EXPECT_EQ (recorder.count(), 0);

    libraries.progress[0].store (0.41f);
    ticks (1);
    EXPECT_EQ (view.getSelectorBox (1).getText(), "Loading IRs... 41%");
    EXPECT_GT (recorder.count(), 0);
    EXPECT_TRUE (recorder.allInside (selector));

    libraries.progress[0].store (-1.0f);
    ticks (1);
    EXPECT_EQ (view.getSelectorBox (1).getText(), "AGATE I");
    view.setCachedComponentImage (nullptr);
}

// The display rises by 0.45 of the gap per new sequence number (0 to 2.7 toward 6); a repeated
// number is a tick without audio, held 5 times, after which the hold falls 1.3125 dB a tick and
// the display eases 0.15 of the gap toward it.
TEST (UnmudMeterBallistics, HoldsFiveTicksThenFallsAtMost1p3125DbATick)
{
    tlo::UnmudMeterBallistics meter;
    int sequence = 0;
    EXPECT_NEAR (meter.update (++sequence, 6.0f), 2.7f, 1e-5f);  // rises by 0.45 of the distance
    for (int i = 0; i < 40; ++i)
        meter.update (++sequence, 6.0f);
    ASSERT_EQ (meter.getDisplay(), 6.0f);

    // The audio stops: the same sequence number tick after tick.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (meter.update (sequence, 6.0f), 6.0f) << "tick " << i;

    // Sixth silent tick: the hold drops to 6 − 1.3125 = 4.6875 and the display moves 0.15 of that
    // 1.3125 gap, to 5.803125.
    EXPECT_EQ (meter.update (sequence, 6.0f), 6.0f - 0.15f * 1.3125f);
    EXPECT_EQ (meter.getHold(), 6.0f - 1.3125f);
    float previous = meter.getDisplay();
    for (int i = 0; i < 200; ++i)
    {
        const float now = meter.update (sequence, 6.0f);
        EXPECT_LE (previous - now, 1.3125f);
        EXPECT_LE (now, previous);
        previous = now;
    }
    EXPECT_EQ (previous, 0.0f);
}

// Out-of-range and non-finite inputs are clamped: 20 shows 12, while NaN, infinity and −3 all show
// 0, so infinity is not treated as above 12.
TEST (UnmudMeterBallistics, ClampsTheInputToZeroToTwelveDb)
{
    struct Case
    {
        float input, shown;
    };
    const Case cases[] = { { 20.0f, 12.0f },
                           { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                           { std::numeric_limits<float>::infinity(), 0.0f },
                           { -3.0f, 0.0f },
                           { 12.0f, 12.0f } };
    for (const auto& c : cases)
    {
        tlo::UnmudMeterBallistics meter;
        // Each update uses a new sequence number, so every one counts as fresh audio and the
        // display settles on the clamped input.
        for (int s = 1; s <= 60; ++s)
            meter.update (s, c.input);
        EXPECT_EQ (meter.getDisplay(), c.shown) << c.input;
    }
}

// Switching on eases out, 1 − (1 − 0.5)³ = 0.875; switching off cubes, 0.5³ = 0.125; an input of 3
// is clamped to 1 rather than cubed to 27.
TEST (LedLook, EaseOutWhenSwitchingOnAndCubeWhenSwitchingOff)
{
    EXPECT_EQ (tlo::ledLookFor (0.0f, true).brightness, 0.0f);
    EXPECT_EQ (tlo::ledLookFor (1.0f, true).brightness, 1.0f);
    EXPECT_NEAR (tlo::ledLookFor (0.5f, true).brightness, 0.875f, 1e-6f);
    EXPECT_NEAR (tlo::ledLookFor (0.5f, true).glow, 0.65f, 1e-6f);  // 30 % boost mid-change
    EXPECT_NEAR (tlo::ledLookFor (1.0f, true).glow, 1.0f, 1e-6f);
    EXPECT_NEAR (tlo::ledLookFor (0.5f, false).brightness, 0.125f, 1e-6f);
    EXPECT_NEAR (tlo::ledLookFor (0.25f, false).glow, 0.125f, 1e-6f);
    EXPECT_EQ (tlo::ledLookFor (3.0f, false).brightness, 1.0f);
}

TEST_F (CabViewTick, RandoGivesBothSlotsNewCabsAndAsksForAnAlignment)
{
    int randomized = 0;
    // Each RANDO that picks new cabs must call onRandomized exactly once; the counter checks that
    // over 20 rounds.
    view.onRandomized = [&] (int, int) { ++randomized; };

    for (int round = 0; round < 20; ++round)
    {
        const int before1 = view.getSelector (1).getSelectedCab(), before2 = view.getSelector (2).getSelectedCab();
        view.getRandoButton().onClick();

        const int after1 = view.getSelector (1).getSelectedCab(), after2 = view.getSelector (2).getSelectedCab();
        EXPECT_NE (after1, before1);
        EXPECT_NE (after2, before2);
        EXPECT_NE (after1, after2);
        // The raw parameter holds the plain cab index as a float, so it is rounded before
        // comparing with the selector's choice.
        EXPECT_EQ (juce::roundToInt (processor.apvts.getRawParameterValue (ParamIds::cab1Index)->load()), after1);
        EXPECT_EQ (juce::roundToInt (processor.apvts.getRawParameterValue (ParamIds::cab2Index)->load()), after2);
    }
    EXPECT_EQ (randomized, 20);

    // While a slot loads a user library RANDO only clears the pending text.
    processor.getUserCabLibraries().progress[0].store (0.5f);
    const int before1 = view.getSelector (1).getSelectedCab();
    // showAlignResult (0, 0) leaves a pending text for RANDO to clear.
    view.showAlignResult (0.0f, 0.0f);
    view.getRandoButton().onClick();
    EXPECT_EQ (view.getSelector (1).getSelectedCab(), before1);
    EXPECT_EQ (randomized, 20);
    processor.getUserCabLibraries().progress[0].store (-1.0f);
}

TEST_F (CabViewTick, TheMeterFollowsTheProcessorsReductionAndFallsWhenTheAudioStops)
{
    setParameter (ParamIds::unmudOn, 1.0f);
    // With the threshold at -48 dB, a 0.9-amplitude sine is reduced.
    setParameter (ParamIds::unmudThresh, 0.0f);  // -48 dB: everything loud is cut
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The phase carries over from block to block, so the sine has no break at block edges.
    double phase = 0.0;
    auto playBlocks = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto s = (float) (0.9 * std::sin (phase));
                // Each sample advances the phase by 2π × 90 / 48000, a 90 Hz tone.
                phase += juce::MathConstants<double>::twoPi * 90.0 / 48000.0;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);
        }
    };

    for (int i = 0; i < 20; ++i)
    {
        // Two 512-sample blocks are about 21 ms of audio per 16 ms tick, so every tick sees a new
        // reduction value.
        playBlocks (2);
        ticks (1);
    }
    const float shown = view.getMeterDisplay();
    EXPECT_GT (processor.getUnmudReductionDb(), 0.5f);
    EXPECT_GT (shown, 0.5f);
    // The card receives the meter's display capped at 12 dB, so the comparison is exact.
    EXPECT_EQ (view.getEqCard().getUnmudReduction(), std::min (shown, 12.0f));

    // No more blocks: five ticks hold the value, then it falls.
    ticks (5);
    EXPECT_EQ (view.getMeterDisplay(), shown);
    // 60 ticks suffice: falling at most 1.3125 dB a tick, even 12 dB needs only about 10 ticks
    // after the hold.
    ticks (60);
    EXPECT_EQ (view.getMeterDisplay(), 0.0f);
    EXPECT_EQ (view.getEqCard().getUnmudReduction(), 0.0f);
    processor.releaseResources();
}

TEST_F (CabViewTick, ThePanelImageIsRenderedOncePerSizeAndNotWithoutArea)
{
    auto paint = [this] {
        // jmax keeps the target image at least 1 × 1, so painting still runs when the view's width
        // is 0.
        juce::Image target (juce::Image::ARGB, juce::jmax (1, view.getWidth()), juce::jmax (1, view.getHeight()), true);
        juce::Graphics g (target);
        view.paint (g);
    };

    paint();
    const auto first = view.getCachedPanelImage();
    ASSERT_TRUE (first.isValid());
    // The panel image is rendered at twice the view's size: 2 × 992 = 1984, and after the resize 2
    // × 500 = 1000.
    EXPECT_EQ (first.getWidth(), 2 * 992);
    paint();
    EXPECT_TRUE (view.getCachedPanelImage() == first) << "a paint without a resize reuses the image";

    view.setSize (500, 300);
    // A resize drops the cached image at once, before any paint.
    EXPECT_FALSE (view.getCachedPanelImage().isValid());
    paint();
    EXPECT_EQ (view.getCachedPanelImage().getWidth(), 1000);

    view.setSize (0, 300);
    paint();
    // With zero width, painting renders no panel image at all.
    EXPECT_FALSE (view.getCachedPanelImage().isValid());
}

// RANDO in the whole editor: the picks, the alignment the editor runs, and its
// delay shown under the delayed cab's DELAY knob (or a selector's flash).
TEST (CabViewInEditor, RandoAlignsThePairAndShowsTheDelayUnderTheDelayedCab)
{
    Kestrix::ui::ManualClock clock;
    TramloAudioProcessor processor;
    TramloAudioProcessorEditor editor (processor);
    auto& view = *editor.getCabView();
    int roundsWithADelay = 0;

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        // 250 ticks of 16 ms are 4 s, beyond the 2500 + 250 ms a temporary text takes to fade out.
        for (int i = 0; i < 250; ++i)  // 4 s: earlier texts are gone
        {
            clock.advance (16.0);
            view.timerCallback();
        }
        const int before1 = view.getSelector (1).getSelectedCab(), before2 = view.getSelector (2).getSelectedCab();

        view.getRandoButton().onClick();

        EXPECT_NE (view.getSelector (1).getSelectedCab(), before1);
        EXPECT_NE (view.getSelector (2).getSelectedCab(), before2);
        const auto& shown = editor.getLastAlignDisplay();
        ASSERT_TRUE (shown.aligned);
        ASSERT_TRUE (shown.showResult);
        const auto text1 = view.getDelayReadout (1).getTemporaryText(), text2 = view.getDelayReadout (2).getTemporaryText();
        if (shown.noIrSelector == 0 && shown.maxSelector == 0 && (shown.resultDelayMs[0] > 0.0005f || shown.resultDelayMs[1] > 0.0005f))
        {
            // resultDelayMs[0] belongs to cab 1 and [1] to cab 2, hence the index delayed − 1
            // below.
            const int delayed = shown.resultDelayMs[0] > 0.0005f ? 1 : 2;
            ++roundsWithADelay;
            EXPECT_EQ (delayed == 1 ? text1 : text2, tlo::formatAlignDelay (shown.resultDelayMs[delayed - 1]));
            EXPECT_TRUE ((delayed == 1 ? text2 : text1).isEmpty());
        }
        else
        {
            EXPECT_TRUE (text1.isEmpty());
            EXPECT_TRUE (text2.isEmpty());
        }
    }
    EXPECT_GT (roundsWithADelay, 0);
}
