// The editor's timed behaviours at any value of the 32-bit millisecond
// counter: the same checks with the UI clock started at 0, just before and
// just after 2^31 ms (24.9 days of uptime) and just before the wrap at 2^32 ms
// (49.7 days), where the steps below carry the clock across the wrap. The
// preset browser opens on a click and on key P and keeps its reopen guard, the
// dirty star follows a change once the mute has passed, the cab panel's click
// flashes, flash messages and read-outs run their course, and the deadline
// arithmetic they share holds across the wrap.
#include "EditorFlowSupport.h"

#include "editor/EditorCommands.h"
#include "engine/MillisecondCounter.h"
#include "uikit/UiClock.h"
#include "RepaintProbes.h"

#include <gtest/gtest.h>

namespace
{
constexpr double twoTo31 = 2147483648.0, twoTo32 = 4294967296.0;

struct ClockStart
{
    const char* name;
    double ms;
};

const ClockStart clockStarts[] = {
    { "AtZero", 0.0 },
    { "OneSecondBefore2To31", twoTo31 - 1000.0 },
    { "OneSecondAfter2To31", twoTo31 + 1000.0 },
    { "OneSecondBeforeTheWrap", twoTo32 - 1000.0 },
};

// The real processor and editor, built with the clock at the start.
struct ClockStarts : ::testing::TestWithParam<ClockStart>, flowtest::LiveEditor
{
    ClockStarts() : LiveEditor (GetParam().ms) {}

    // Sets the clock to the start plus ms; past 2^32 the counter has wrapped.
    void at (double ms) { clock.set (GetParam().ms + ms); }
    juce::uint32 counterAt (double ms) { return (juce::uint32) (juce::uint64) (GetParam().ms + ms); }

    bool dirtyStar() { return editor->getPresetDisplay().getButtonText().trim().endsWith ("*"); }
    void setPush (float v) { editortest::parameter (*processor, ParamIds::push).setValueNotifyingHost (v); }
};

std::string startName (const ::testing::TestParamInfo<ClockStart>& info) { return info.param.name; }
void PrintTo (const ClockStart& start, std::ostream* out) { *out << start.name; }

// The alpha of the white click flash at a pixel of the painted component,
// against the same pixel painted without a flash.
float flashAlpha (juce::Component& c, juce::Point<int> at, juce::Colour base)
{
    const auto pixel = c.createComponentSnapshot (c.getLocalBounds(), false).getPixelAt (at.x, at.y);
    return (pixel.getFloatRed() - base.getFloatRed()) / (1.0f - base.getFloatRed());
}

juce::Colour pixelOf (juce::Component& c, juce::Point<int> at)
{
    return c.createComponentSnapshot (c.getLocalBounds(), false).getPixelAt (at.x, at.y);
}
} // namespace

INSTANTIATE_TEST_SUITE_P (UiClock, ClockStarts, ::testing::ValuesIn (clockStarts), startName);

TEST_P (ClockStarts, ThePresetBrowserOpensOnAClickAndOnKeyPAndKeepsItsReopenGuard)
{
    editor->buttonClicked (&editor->getPresetDisplay());
    ASSERT_NE (editor->getPresetBrowser(), nullptr) << "a click on the preset display opens the browser";
    editor->buttonClicked (&editor->getPresetDisplay());
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);

    at (500.0);
    editor->handleCommandMessage (togglePresetBrowserCommand);
    ASSERT_NE (editor->getPresetBrowser(), nullptr) << "key P opens the browser";

    // Closed 100 ms before the start plus one second: from the last start the
    // guard's 220 ms cross the wrap.
    at (900.0);
    editor->handleCommandMessage (togglePresetBrowserCommand);
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);
    at (1119.0);
    editor->buttonClicked (&editor->getPresetDisplay());
    EXPECT_EQ (editor->getPresetBrowser(), nullptr) << "the click that closed it does not reopen it within 220 ms";
    at (1120.0);
    editor->buttonClicked (&editor->getPresetDisplay());
    EXPECT_NE (editor->getPresetBrowser(), nullptr) << "220 ms after the close it opens again";
}

TEST_P (ClockStarts, TheDirtyStarFollowsAChangeOnceTheMuteHasPassed)
{
    // The processor holds its own comparisons off for a moment after the
    // baselines the editor took on opening (on the real clock).
    ASSERT_TRUE (testing_support::waitUntil ([this] { return ! processor->isDirtyCheckSuppressed(); }));
    editor->handleAsyncUpdate();
    ASSERT_FALSE (dirtyStar());

    const auto baseline = editortest::normalised (*processor, ParamIds::push);
    setPush (0.5f);
    editor->handleAsyncUpdate();
    EXPECT_TRUE (dirtyStar()) << "a change with no mute running";
    setPush (baseline);
    editor->handleAsyncUpdate();
    EXPECT_FALSE (dirtyStar()) << "back at the baseline";

    // An A/B switch there and back 40 ms before the start plus one second:
    // from the last start its 60 ms mute crosses the wrap.
    at (960.0);
    editor->handleCommandMessage (switchSlotCommand);
    editor->handleCommandMessage (switchSlotCommand);
    at (1019.0);
    setPush (0.9f);
    ASSERT_TRUE (processor->isSlotDirty (0)) << "the processor sees the change";
    editor->handleAsyncUpdate();
    EXPECT_FALSE (dirtyStar()) << "within the mute";
    at (1020.0);
    setPush (0.8f);
    editor->handleAsyncUpdate();
    EXPECT_TRUE (dirtyStar()) << "after the mute";
}

TEST_P (ClockStarts, TheCabPanelsClickFlashesRiseFallAndEnd)
{
    auto& view = *editor->getCabView();
    auto& rando = view.getRandoButton();
    const juce::Point<int> tilePixel (3, 20); // on the tile, clear of the icon
    const auto tile = pixelOf (rando, tilePixel);

    // RANDO's flash: up over 60 ms, down over 260 ms, over at 320 ms.
    at (0.0);
    rando.flashClick();
    EXPECT_EQ (rando.getLastClickTime(), counterAt (0.0));
    at (30.0);
    EXPECT_NEAR (flashAlpha (rando, tilePixel, tile), 0.2f, 0.01f) << "half way up";
    at (60.0);
    EXPECT_NEAR (flashAlpha (rando, tilePixel, tile), 0.4f, 0.01f) << "at the peak";
    at (319.0);
    view.timerCallback();
    EXPECT_TRUE (rando.getLastClickTime().has_value());
    at (320.0);
    EXPECT_NEAR (flashAlpha (rando, tilePixel, tile), 0.0f, 0.01f);
    EXPECT_FALSE (rando.getLastClickTime().has_value()) << "the flash is over";

    // The selector's flash, started 100 ms before the start plus one second.
    auto& selector = view.getSelector (1);
    const juce::Point<int> comboPixel (200, 4);
    const auto combo = pixelOf (selector, comboPixel);
    at (900.0);
    selector.markInteraction();
    at (925.0);
    EXPECT_NEAR (flashAlpha (selector, comboPixel, combo), 0.2f, 0.01f) << "half way up its 50 ms rise";
    at (1100.0);
    EXPECT_NEAR (flashAlpha (selector, comboPixel, combo), 0.2f, 0.01f) << "half way down its 300 ms fall";
    at (1250.0);
    pixelOf (selector, comboPixel);
    EXPECT_FALSE (selector.getLastInteraction().has_value()) << "the flash is over 350 ms after the click";
}

TEST_P (ClockStarts, AClickFlashThatWasNeverPaintedStopsItsRepaintsInTime)
{
    // The view repaints a flashing button or selector on every tick for the
    // flash's time, even when nothing paints it (a hidden editor); weeks later
    // the old click must not count as a running flash again.
    auto& view = *editor->getCabView();
    auto& rando = view.getRandoButton();
    auto& selector = view.getSelector (2);
    auto& randoRepaints = repaints::Recorder::on (rando);
    auto& selectorRepaints = repaints::Recorder::on (selector);
    at (0.0);
    rando.flashClick();
    selector.markInteraction();
    for (double later : { 100.0, 400.0, 25.0 * 86400000.0, twoTo31 + 100.0 })
    {
        randoRepaints.clear();
        selectorRepaints.clear();
        at (later);
        view.timerCallback();
        EXPECT_EQ (randoRepaints.count() > 0, later < 340.0) << "RANDO, " << later << " ms after the click";
        EXPECT_EQ (selectorRepaints.count() > 0, later < 350.0) << "selector, " << later << " ms after the click";
    }
}

TEST_P (ClockStarts, AFlashMessageGrowsEvery400MsAndEndsAfter1200)
{
    auto& view = *editor->getCabView();
    auto& selector = view.getSelector (2);
    at (500.0);
    selector.flashMessage ("NO IR");
    const auto status = [&] (double ms) { return selector.getStatusText (counterAt (ms)); };
    EXPECT_EQ (status (500.0), "NO IR >");
    EXPECT_EQ (status (899.0), "NO IR >");
    EXPECT_EQ (status (900.0), "NO IR > >");
    EXPECT_EQ (status (1300.0), "NO IR > > >");
    at (1699.0);
    view.timerCallback();
    EXPECT_EQ (selector.getFlashText(), "NO IR");
    EXPECT_EQ (selector.getFlashPhase(), 2);
    at (1700.0);
    view.timerCallback();
    EXPECT_EQ (selector.getFlashText(), "");
    EXPECT_EQ (status (1700.0), "");
}

TEST_P (ClockStarts, TheReadoutsFadeInHoldAndFadeOut)
{
    // The DELAY read-out under cab 1, ticked by the cab view: an alignment
    // text fades in over 50 ms, holds 2.5 s and fades out over 250 ms.
    auto& view = *editor->getCabView();
    auto& readout = view.getDelayReadout (1);
    at (0.0);
    readout.showTemporaryText ("+0.512 ms");
    at (25.0);
    view.timerCallback();
    EXPECT_EQ (readout.getState(), tlo::ValueReadout::holding);
    at (2499.0);
    view.timerCallback();
    EXPECT_EQ (readout.getState(), tlo::ValueReadout::holding);
    at (2500.0);
    view.timerCallback();
    EXPECT_EQ (readout.getState(), tlo::ValueReadout::fadingOut);
    at (2750.0);
    view.timerCallback();
    EXPECT_EQ (readout.getState(), tlo::ValueReadout::captionFadingIn);
    EXPECT_FALSE (readout.isActive());

    // The editor's PUSH knob, touched and let go: visible 50 ms after the
    // press, gone 2.75 s after the release.
    auto& knob = editor->getPushKnob();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f },
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &knob, &knob, now, { 20.0f, 20.0f }, now, 1, false);
    at (3000.0);
    knob.mouseDown (press);
    at (3025.0);
    knob.timerCallback();
    EXPECT_NEAR (knob.getReadoutOpacity(), 0.5f, 1e-4f);
    at (3050.0);
    knob.timerCallback();
    EXPECT_EQ (knob.getReadoutOpacity(), 1.0f);
    knob.mouseUp (press.withNewPosition (juce::Point<float> (20.0f, 20.0f)));
    at (5799.0);
    knob.timerCallback();
    EXPECT_GT (knob.getReadoutOpacity(), 0.0f);
    at (5800.0);
    knob.timerCallback();
    EXPECT_EQ (knob.getReadoutOpacity(), 0.0f);
}

TEST_P (ClockStarts, DeadlinesHoldForTheirLengthAndNoDeadlineIsNeverAhead)
{
    const auto start = counterAt (0.0);
    Kestrix::rt::CounterDeadline deadline;
    Kestrix::rt::AtomicCounterDeadline shared;
    for (auto now : { start, start + 1u, start + 999u, start + 0x7FFFFFFFu, start + 0x80000000u })
    {
        EXPECT_FALSE (deadline.isAhead (now)) << "none set, at " << now;
        EXPECT_FALSE (shared.isAhead (now)) << "none set, at " << now;
    }

    // Set 100 ms before the start plus one second: from the last start they
    // end 200 ms past the wrap.
    const auto from = counterAt (900.0);
    deadline.set (from, 300);
    shared.raise (from, 300);
    shared.raise (from + 10, 50); // never moved earlier
    for (auto [now, ahead] : { std::pair { from, true }, std::pair { from + 299u, true }, std::pair { from + 300u, false },
                               std::pair { from + 100000u, false }, std::pair { from + 0x80000001u, false } })
    {
        EXPECT_EQ (deadline.isAhead (now), ahead) << now;
        EXPECT_EQ (shared.isAhead (now), ahead) << now;
    }
    shared.raise (from + 200, 300);
    EXPECT_TRUE (shared.isAhead (from + 499));
    EXPECT_FALSE (shared.isAhead (from + 500));
    shared.clear();
    EXPECT_FALSE (shared.isAhead (from + 200));
}
