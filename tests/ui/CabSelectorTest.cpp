// The cab selector against a real processor: factory and user modes, the
// loading text, flash messages, the menu-open state and the pill's drawing.
#include "DesktopTestSupport.h"
#include "PixelProbes.h"

#include "cabpanel/CabSelector.h"
#include "cabpanel/CabPanelLookAndFeels.h"
#include "cabpanel/HoverFadeRegistry.h"
#include "content/FactoryCabs.h"
#include "content/UserCabLibraries.h"
#include "engine/PluginProcessor.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

#include <memory>

using Kestrix::ui::ManualClock;

namespace
{
// Installs a library of the given IR names into a cab slot, with IR
// `selected` chosen, as a finished load would.
void installUserIrs (TramloAudioProcessor& processor, int cab, const juce::StringArray& names, int selected)
{
    // The whole library is built before the lock is taken, so `libraries.lock` is held only around
    // the install call.
    UserCabLibraries::LoadedLibrary library;
    for (const auto& name : names)
    {
        // Each IR is a one-channel, 64-sample impulse at 48 kHz. The tests below read names and
        // selections, never the audio.
        CabCore::UserIRBank::IR ir;
        ir.samples.setSize (1, 64);
        ir.samples.clear();
        ir.samples.setSample (0, 0, 1.0f);
        ir.sampleRate = 48000.0;
        ir.name = name;
        ir.path = "/irs/" + name + ".wav";
        // `selection.paths` is filled in step with `irs`, one path per IR in the same order.
        library.selection.paths.add (ir.path);
        library.irs.push_back (std::move (ir));
    }
    // `selected` is 1-based. Passing 3 for { "alpha", "beta", "gamma" } makes the combo show
    // "gamma".
    library.selection.selected = selected;
    auto& libraries = processor.getUserCabLibraries();
    const juce::ScopedLock sl (libraries.lock);
    libraries.installLibrary (UserCabLibraries::slotOf (cab), std::move (library));
}

class CabSelectorTest : public ::testing::Test
{
protected:
    // The selector gets a fixed 384×40 size before any test runs. The pixel probes below depend on
    // it: x = 16, 40 and 368 at y = 4 land on "<", the combo and ">".
    CabSelectorTest() { selector.setSize (384, 40); }
    // This runs while `selector` is still alive, because members are destroyed after the
    // destructor body. That clears its hover fades from the registry before the component goes
    // away.
    ~CabSelectorTest() override { removeHoverFadesUnder (selector); }

    // The raw value of a cab index parameter is the cab number itself, so a result of 12.0f means
    // cab 12.
    float indexOf (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }
    void setIndex (const char* id, int cab)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // The cab number is turned into the parameter's 0..1 form before it is written.
        // `refresh()` then makes the selector read it back, and the tests assert against the
        // refreshed state.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) cab));
        selector.refresh();
    }
    // The buttons' `onClick` handlers are called directly, with no mouse event or component on
    // screen.
    void clickNext() { selector.getNextButton().onClick(); }
    void clickPrevious() { selector.getPreviousButton().onClick(); }
    juce::String comboText() { return selector.getComboBox().getText(); }

    // The manual UI clock starts at 100000 ms, and later tests set or advance it from there. It is
    // declared first, so it is built before and destroyed after the processor and the selector.
    ManualClock clock { 100000.0 };
    TramloAudioProcessor processor;
    tlo::CabSelector selector { processor, "cab1Index" };
    const std::vector<FactoryCab>& table = factoryCabs();
};
} // namespace

TEST_F (CabSelectorTest, FactoryModeStepsWithWrapAroundAndClamps)
{
    // The test guards the table size, since the wrap cases below assume exactly 25 factory cabs.
    ASSERT_EQ (table.size(), 25u);
    EXPECT_EQ (selector.getNumCabs(), 25);
    EXPECT_EQ (selector.getComboBox().getNumItems(), 25);
    EXPECT_EQ (selector.getSlot(), 1);

    struct Case
    {
        int from;
        bool next;
        int to;
    };
    // Each case is { from, Next?, to }. 25 with Next wraps to 1, 1 with Previous wraps to 25, and
    // 24 with Next stops at 25 without wrapping.
    const Case cases[] = { { 25, true, 1 }, { 1, false, 25 }, { 3, true, 4 }, { 3, false, 2 }, { 24, true, 25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + (c.next ? " >" : " <"));
        setIndex ("cab1Index", c.from);
        // This makes sure `setIndex` took effect before the step, so a failure points at the step
        // itself.
        ASSERT_EQ (selector.getSelectedCab(), c.from);
        c.next ? clickNext() : clickPrevious();
        EXPECT_EQ (indexOf ("cab1Index"), (float) c.to);
        // The table is 0-based and cab numbers are 1-based, so cab 4's name is `table[3]`.
        EXPECT_EQ (comboText(), table[(size_t) c.to - 1].name);
        // Combo item IDs are the cab numbers themselves.
        EXPECT_EQ (selector.getComboBox().getSelectedId(), c.to);
    }
    EXPECT_TRUE (selector.getLastInteraction().has_value());

    // `selectCab` clamps in factory mode: 0 and -3 become 1, 99 becomes 25, and 7 passes through.
    for (const auto& [n, expected] : { std::pair { 0, 1 }, std::pair { -3, 1 }, std::pair { 99, 25 }, std::pair { 7, 7 } })
    {
        selector.selectCab (n);
        EXPECT_EQ (indexOf ("cab1Index"), (float) expected) << n;
    }
    EXPECT_EQ (indexOf ("cab2Index"), 10.0f); // the other slot is untouched
}

TEST_F (CabSelectorTest, FactoryChoicesAreWrittenInOneHostGesture)
{
    // The listener records value and gesture callbacks in the order they arrive.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { events.add ("value"); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray events;
    } gestures;
    auto* parameter = processor.apvts.getParameter ("cab1Index");
    parameter->addListener (&gestures);
    clickNext();
    parameter->removeListener (&gestures);
    // A single click writes exactly one value inside one begin/end host gesture.
    EXPECT_EQ (gestures.events.joinIntoString (" "), "begin value end");

    // A choice in the combo itself selects too.
    selector.getComboBox().setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (indexOf ("cab1Index"), 12.0f);
}

TEST_F (CabSelectorTest, UserModeStepsThroughTheLibraryAndLeavesTheIndexAlone)
{
    // The factory index is set to 5 first so the test can show user mode never writes it.
    setIndex ("cab1Index", 5);
    installUserIrs (processor, 1, { "alpha", "beta", "gamma" }, 3);
    selector.refresh();
    EXPECT_TRUE (selector.isUserMode());
    EXPECT_EQ (selector.getNumCabs(), 3);
    EXPECT_EQ (selector.getItemNames(), juce::StringArray ({ "alpha", "beta", "gamma" }));
    EXPECT_EQ (comboText(), "gamma");

    auto& libraries = processor.getUserCabLibraries();
    // With three IRs, Next from 3 wraps to 1.
    clickNext(); // 3 wraps to 1
    EXPECT_EQ (libraries.getSelectedIndex (1), 1); // at once, before any tick
    EXPECT_EQ (comboText(), "alpha");
    clickPrevious(); // 1 wraps to 3
    EXPECT_EQ (libraries.getSelectedIndex (1), 3);
    clickPrevious();
    EXPECT_EQ (libraries.getSelectedIndex (1), 2);
    EXPECT_EQ (comboText(), "beta");
    // The selection is also recorded as a request, and the first entry holds the current choice of
    // 2.
    EXPECT_EQ (libraries.getRequestedSelections()[0].selected, 2);

    // Out of range does nothing at all.
    selector.selectCab (4);
    selector.selectCab (0);
    EXPECT_EQ (libraries.getSelectedIndex (1), 2);
    EXPECT_EQ (indexOf ("cab1Index"), 5.0f);
    EXPECT_EQ (indexOf ("cab2Index"), 10.0f);

    // The other slot's selector stays in factory mode.
    tlo::CabSelector second (processor, "cab2Index");
    EXPECT_EQ (second.getSlot(), 2);
    EXPECT_FALSE (second.isUserMode());
    EXPECT_EQ (second.getSelectedCab(), 10);
    // The fixture's destructor only cleans up `selector`, so this selector's hover fades are
    // removed here.
    removeHoverFadesUnder (second);
}

TEST_F (CabSelectorTest, AFactoryChoiceEndsUserMode)
{
    installUserIrs (processor, 1, { "alpha", "beta" }, 1);
    selector.refresh();
    ASSERT_TRUE (selector.isUserMode());

    // The library is emptied; the user-mode combo list gives way to the factory one.
    processor.getUserCabLibraries().clearUserLibrary (1);
    selector.refresh();
    EXPECT_FALSE (selector.isUserMode());
    EXPECT_EQ (selector.getComboBox().getNumItems(), 25);
    // `cab1Index` was never set in this test and reads 1, so Next gives 2 and the name comes from
    // `table[1]`.
    clickNext();
    EXPECT_EQ (indexOf ("cab1Index"), 2.0f);
    EXPECT_EQ (comboText(), table[1].name);
}

TEST_F (CabSelectorTest, TheLoadingTextShowsProgressUntilTheLoadEnds)
{
    installUserIrs (processor, 1, { "alpha", "beta", "gamma" }, 2);
    auto& libraries = processor.getUserCabLibraries();
    // `progress[0]` belongs to cab 1. While it is non-negative, the combo shows a percentage
    // instead of the IR name.
    libraries.progress[0].store (0.4f);
    selector.refresh();
    EXPECT_EQ (comboText(), "Loading IRs... 40%");
    // The percentage is rounded, not truncated: 0.996 × 100 = 99.6 shows as 100%.
    libraries.progress[0].store (0.996f);
    selector.refresh();
    EXPECT_EQ (comboText(), "Loading IRs... 100%");

    // A negative progress ends the loading text, and the combo shows the selected IR, which is 2,
    // "beta".
    libraries.progress[0].store (-1.0f);
    selector.refresh();
    EXPECT_EQ (comboText(), "beta");
}

TEST_F (CabSelectorTest, FlashMessagesGrowByStepsAndEnd1200msAfterTheirLastStart)
{
    // The flash start is read from the manual UI clock, so the offsets below are exact
    // milliseconds.
    const auto start = Kestrix::ui::Clock::millisecondCounter();
    selector.flashMessage ("NO IR");
    EXPECT_EQ (selector.getFlashPhase(), 0);

    struct Step
    {
        juce::uint32 at;
        const char* text;
    };
    // A new ">" is added every 400 ms: one at 0–399, two at 400–799, three at 800–1199. At 1200 ms
    // the text is empty.
    for (const auto& step : { Step { 0, "NO IR >" }, Step { 399, "NO IR >" }, Step { 400, "NO IR > >" },
                              Step { 799, "NO IR > >" }, Step { 800, "NO IR > > >" }, Step { 1199, "NO IR > > >" },
                              Step { 1200, "" } })
        EXPECT_EQ (selector.getStatusText (start + step.at), step.text) << step.at;

    // Started again 1 s in: back to phase 0, over 1200 ms after that.
    clock.advance (1000.0);
    selector.tickFlash (start + 1000);
    // 1000 ms in, the phase is 1000 / 400 = 2, rounded down.
    EXPECT_EQ (selector.getFlashPhase(), 2);
    selector.flashMessage ("MAX 2 ms");
    EXPECT_EQ (selector.getFlashPhase(), 0);
    EXPECT_EQ (selector.getStatusText (start + 1000), "MAX 2 ms >");
    // 2199 is 1199 ms after the restart, still phase 2. At 2200, 1200 ms after it, the flash ends
    // and the phase is -1.
    selector.tickFlash (start + 2199);
    EXPECT_EQ (selector.getFlashText(), "MAX 2 ms");
    EXPECT_EQ (selector.getFlashPhase(), 2);
    selector.tickFlash (start + 2200);
    EXPECT_TRUE (selector.getFlashText().isEmpty());
    EXPECT_EQ (selector.getFlashPhase(), -1);
    EXPECT_EQ (selector.getStatusText (start + 2200), "");
}

TEST_F (CabSelectorTest, ComboClicksGoToTheHandlerUnlessTheListIsShowing)
{
    int clicks = 0;
    selector.onSelectorClicked = [&] (tlo::CabSelector& s) {
        EXPECT_EQ (&s, &selector);
        ++clicks;
    };
    auto& combo = selector.getComboBox();
    const auto time = juce::Time::getCurrentTime();
    // This is a left-button press at (50, 20) inside the combo, sent straight to `mouseDown`
    // below.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 20.0f },
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &combo, &combo, time, { 50.0f, 20.0f }, time, 1, false);

    // With the menu closed, the press goes to `onSelectorClicked` and the combo's own popup does
    // not open.
    combo.mouseDown (press);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (combo.isPopupActive());

    // An open menu locks every part of the pill (combo, "<" and ">") in its hovered state.
    selector.setMenuOpen (true);
    for (juce::Component* c : { (juce::Component*) &combo, (juce::Component*) &selector.getPreviousButton(),
                                (juce::Component*) &selector.getNextButton() })
        EXPECT_TRUE (findHoverFade (*c) != nullptr && findHoverFade (*c)->hoverLock);
    // The clock is moved so the restarted click flash can be told apart from the earlier one by
    // its time.
    clock.advance (500.0);
    combo.mouseDown (press);
    EXPECT_EQ (clicks, 1);
    // While the menu is open, a press does not reach the handler, but it does stamp
    // `lastInteraction` with the current time.
    EXPECT_EQ (selector.getLastInteraction(), Kestrix::ui::Clock::millisecondCounter()); // the click flash restarted

    // Closing the menu releases the hover lock, and presses reach the handler again.
    selector.setMenuOpen (false);
    EXPECT_FALSE (findHoverFade (combo)->hoverLock);
    combo.mouseDown (press);
    EXPECT_EQ (clicks, 2);
}

TEST (CabSelectorEmptyTable, ShowsThePlaceholderAndCountsAsOneCab)
{
    // An empty factory table is passed in place of the real one.
    const std::vector<FactoryCab> empty;
    TramloAudioProcessor processor;
    tlo::CabSelector selector (processor, "cab2Index", empty);
    // With no factory cabs, a single placeholder entry stands in, so the count is 1 rather than 0.
    EXPECT_EQ (selector.getNumCabs(), 1);
    EXPECT_EQ (selector.getItemNames(), juce::StringArray ("Kex Cab 1"));
    EXPECT_EQ (selector.getComboBox().getNumItems(), 1);
    EXPECT_EQ (selector.getComboBox().getText(), "Kex Cab 1");
    EXPECT_EQ (selector.getSelectedCab(), 1);

    // With one cab, Next wraps 1 to 1, and `selectCab (9)` clamps to 1.
    selector.getNextButton().onClick();
    EXPECT_EQ (processor.apvts.getRawParameterValue ("cab2Index")->load(), 1.0f);
    selector.selectCab (9);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("cab2Index")->load(), 1.0f);
    // This test has no fixture, so it removes its own hover fades.
    removeHoverFadesUnder (selector);
}

//==============================================================================
TEST_F (CabSelectorTest, PressedButtonsRoundOnlyTheirOuterCorners)
{
    // The previous button's LookAndFeel must be the selector's own. The `dynamic_cast` on a
    // reference throws if it is not.
    auto& lookAndFeel = dynamic_cast<tlo::CabSelector::CabSelectorLookAndFeel&> (selector.getPreviousButton().getLookAndFeel());
    struct Case
    {
        juce::TextButton* button;
        bool roundLeft;
    };
    // "<" rounds its left corners and ">" its right ones. The inner corners stay square so the two
    // buttons meet the combo flush.
    for (const auto& c : { Case { &selector.getPreviousButton(), true }, Case { &selector.getNextButton(), false } })
    {
        SCOPED_TRACE (c.button->getButtonText());
        const auto image = pixels::render (32, 40, [&] (juce::Graphics& g) {
            // Both the highlighted and down flags are true, so this draws the pressed state.
            lookAndFeel.drawButtonBackground (g, *c.button, {}, true, true);
        });
        // The centre pixel checks the pressed fill colour exactly.
        EXPECT_EQ (pixels::argbAt (image, 16, 20), 0xFF545454u);
        // A rounded corner leaves its corner pixel empty, a square one fills it.
        auto isSquare = [&image] (int x, int y) { return pixels::alphaAt (image, x, y) > 240; };
        auto isRounded = [&image] (int x, int y) { return pixels::alphaAt (image, x, y) == 0; };
        EXPECT_TRUE (c.roundLeft ? isRounded (0, 0) : isSquare (0, 0));
        EXPECT_TRUE (c.roundLeft ? isRounded (0, 39) : isSquare (0, 39));
        EXPECT_TRUE (c.roundLeft ? isSquare (31, 0) : isRounded (31, 0));
        EXPECT_TRUE (c.roundLeft ? isSquare (31, 39) : isRounded (31, 39));
        // Each selector button carries this property, which marks that a hover fader is installed
        // on it.
        EXPECT_TRUE (static_cast<bool> (c.button->getProperties()["Kestrix_hoverFaderInstalled"]));
    }

    // Any other text gets square corners.
    juce::TextButton other ("x");
    other.setSize (32, 40);
    const auto image = pixels::render (32, 40, [&] (juce::Graphics& g) { lookAndFeel.drawButtonBackground (g, other, {}, false, false); });
    for (const auto& corner : { juce::Point<int> (0, 0), juce::Point<int> (31, 0), juce::Point<int> (0, 39), juce::Point<int> (31, 39) })
        EXPECT_GT (pixels::alphaAt (image, corner.x, corner.y), 240);
    EXPECT_EQ (pixels::argbAt (image, 16, 20), UiPalette::raisedFill);
    // `other` is cleared from the hover-fade registry before it leaves scope.
    removeHoverFadesUnder (other);
}

TEST_F (CabSelectorTest, AFlashMessageReplacesTheComboText)
{
    // Cab 1 is shown so the combo draws a known factory name.
    setIndex ("cab1Index", 1);
    auto& combo = selector.getComboBox();
    auto textPixels = [&] {
        // Pixels with red above 200 count as text, which makes the count a rough measure of the
        // string drawn.
        return pixels::countPixels (pixels::snapshot (combo), [] (juce::Colour c) { return c.getRed() > 200; });
    };
    const int nameOnly = textPixels();
    // The name alone must draw a visible amount of text.
    EXPECT_GT (nameOnly, 20);
    selector.flashMessage ("LOADING");
    // 900 ms after the flash starts, the phase is 2, so the combo shows the message with three
    // markers.
    clock.advance (900.0); // "LOADING > > >"
    const int flashed = textPixels();
    EXPECT_NE (flashed, nameOnly);
    // At 1300 ms the flash is over (it ends at 1200), and the combo draws the same name pixels as
    // before.
    clock.advance (400.0);
    EXPECT_EQ (textPixels(), nameOnly);
}

TEST_F (CabSelectorTest, AnOpenMenuKeepsThePillLitWithTheMouseElsewhere)
{
    // This test needs a real desktop window.
    TRAMLO_REQUIRE_DESKTOP();
    desktop::Window window (selector);
    // The mouse is moved away, so without the menu lock every hover fade would stay at 0.
    window.mouseAway();
    selector.setMenuOpen (true);
    // A 0.25 s tick takes a locked fade all the way to 1.
    tickHoverFades (0.25f, selector);
    for (juce::Component* c : { (juce::Component*) &selector.getComboBox(), (juce::Component*) &selector.getPreviousButton(),
                                (juce::Component*) &selector.getNextButton() })
        EXPECT_EQ (getHoverFade (*c, false), 1.0f);
    const auto image = pixels::snapshot (selector);
    EXPECT_EQ (pixels::argbAt (image, 16, 4), UiPalette::hoverFill);  // "<"
    EXPECT_EQ (pixels::argbAt (image, 40, 4), UiPalette::hoverFill);  // combo
    EXPECT_EQ (pixels::argbAt (image, 368, 4), UiPalette::hoverFill); // ">"

    selector.setMenuOpen (false);
    // Half of 0.25 s brings the fade from 1 to 0.5, so fading out takes as long as fading in.
    tickHoverFades (0.125f, selector);
    EXPECT_EQ (getHoverFade (selector.getComboBox(), false), 0.5f);
    tickHoverFades (0.125f, selector);
    // After a further 0.125 s the fade reaches 0, and the combo is back to its plain fill.
    EXPECT_EQ (pixels::argbAt (pixels::snapshot (selector), 40, 4), UiPalette::raisedFill);
}

TEST_F (CabSelectorTest, TheClickFlashRisesAndFallsOverTheWholeSelector)
{
    // The interaction is marked at clock 100000, and `at()` sets absolute times from that base.
    selector.markInteraction();
    const auto tile = juce::Colour (UiPalette::raisedFill);
    auto at = [&] (double ms) {
        clock.set (100000.0 + ms);
        return pixels::snapshot (selector).getPixelAt (40, 4);
    };
    auto flashed = [&] (float envelope) {
        // The expected colour is white at alpha 0.4 × envelope over the tile. At envelope 1 that
        // is roundToInt(102) = 102, and at 0.5 it is 51.
        return tile.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (0.4f * envelope * 255.0f)));
    };
    // The envelope rises linearly over 50 ms, so 25 ms gives 0.5. It then falls linearly to 0 at
    // 350 ms, so 200 ms gives 0.5 again.
    EXPECT_TRUE (pixels::near (at (25.0), flashed (0.5f), 1));
    EXPECT_TRUE (pixels::near (at (50.0), flashed (1.0f), 1));
    EXPECT_TRUE (pixels::near (at (200.0), flashed (0.5f), 1));
    // At 350 ms the flash is gone, and drawing clears `lastInteraction`.
    EXPECT_EQ (at (350.0).getARGB(), tile.getARGB());
    EXPECT_FALSE (selector.getLastInteraction().has_value());
}
