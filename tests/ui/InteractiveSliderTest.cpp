// The editor knob: drag distances, the fine drag with Shift (also switched in
// the middle of a drag), the reset by Alt-click and double-click, the
// read-out's timing on a stepped clock, and the typed-text table, also under
// a locale whose decimal point is a comma.
#include "editor/EditorPanels.h"
#include "editor/InteractiveSlider.h"
#include "uikit/UiClock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace
{
// A 0..1 knob as the editor makes it, with the framework's reset set up as a
// parameter attachment does (Alt as the single-click reset key).
struct Knob
{
    // Starts at 0.5 with 0.25 as the reset value, so a reset shows in the value; the drag
    // callbacks log begin and end so tests can check that gestures come in pairs.
    Knob()
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.5, juce::dontSendNotification);
        knob.setDoubleClickReturnValue (true, 0.25, juce::ModifierKeys::altModifier);
        knob.setBounds (0, 0, 64, 64);
        knob.onDragStart = [this] { gestures.add ("begin"); };
        knob.onDragEnd = [this] { gestures.add ("end"); };
    }

    // Every event carries pressedAt as its mouse-down position and one time for both event and
    // press, so the slider measures drags from the press point.
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, bool dragged, int clicks = 1)
    {
        const auto time = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &knob, &knob, time, pressedAt, time, clicks, dragged);
    }

    void press (juce::ModifierKeys keys = {})
    {
        pressedAt = { 32.0f, 32.0f };
        // Adds the left button to whatever keys the test holds, as a real press would report.
        knob.mouseDown (event (pressedAt, keys.withFlags (juce::ModifierKeys::leftButtonModifier), false));
    }

    // Moves to (dx, dy) from the press point.
    void moveTo (float dx, float dy, juce::ModifierKeys keys = {})
    {
        // Offsets are from the press point, not from the last move: moveTo (100, 0) then moveTo
        // (500, 0) is 400 px more.
        knob.mouseDrag (event (pressedAt + juce::Point<float> (dx, dy), keys.withFlags (juce::ModifierKeys::leftButtonModifier), true));
        moved = moved || dx != 0.0f || dy != 0.0f;
    }

    void release (juce::ModifierKeys keys = {})
    {
        // The release comes at the press point without the button flag; whether it reads as a
        // click or a drag comes only from moved, which is then cleared for the next press.
        knob.mouseUp (event (lastPoint(), keys, moved));
        moved = false;
    }

    juce::Point<float> lastPoint() const { return pressedAt; }

    InteractiveSlider knob;
    juce::StringArray gestures;
    juce::Point<float> pressedAt { 32.0f, 32.0f };
    bool moved = false;
};

const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
} // namespace

TEST (InteractiveSlider, DragCoversTheRangeIn500PixelsOr4000WithShift)
{
    Knob k;
    k.knob.setValue (0.0, juce::dontSendNotification);
    k.press();
    // 500 px cover 0..1, so 250 px right give 0.5; below, 100 right and 150 up add to the same 250
    // px, and 600 px clamp at 1.
    k.moveTo (250.0f, 0.0f);
    EXPECT_NEAR (k.knob.getValue(), 0.5, 1e-6) << "half of 500 px to the right";
    k.moveTo (100.0f, -150.0f);
    EXPECT_NEAR (k.knob.getValue(), 0.5, 1e-6) << "right and up both count";
    k.moveTo (600.0f, 0.0f);
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 1.0);
    k.release();

    k.knob.setValue (0.0, juce::dontSendNotification);
    k.press (shift);
    // Shift stretches the range over 4000 px, so 1000 px give 0.25.
    k.moveTo (1000.0f, 0.0f, shift);
    EXPECT_NEAR (k.knob.getValue(), 0.25, 1e-6) << "a quarter of 4000 px";
    k.release (shift);
}

TEST (InteractiveSlider, ShiftInTheMiddleOfADragSlowsTheRestWithoutAJump)
{
    Knob k;
    k.knob.setValue (0.0, juce::dontSendNotification);
    k.press();
    // 100 / 500 = 0.2. Each modifier switch then carries on from the current point: 400 px at 4000
    // add 0.1, 100 px at 500 add 0.2, and 200 px back at 500 take 0.4 off, 0.5 down to 0.1.
    k.moveTo (100.0f, 0.0f);
    EXPECT_NEAR (k.knob.getValue(), 0.2, 1e-6);

    k.moveTo (100.0f, 0.0f, shift);
    EXPECT_NEAR (k.knob.getValue(), 0.2, 1e-6) << "pressing Shift does not move the knob";
    k.moveTo (500.0f, 0.0f, shift);
    EXPECT_NEAR (k.knob.getValue(), 0.3, 1e-6) << "400 px more at 4000 px for the range";

    k.moveTo (500.0f, 0.0f);
    EXPECT_NEAR (k.knob.getValue(), 0.3, 1e-6) << "releasing Shift does not move the knob";
    k.moveTo (600.0f, 0.0f);
    EXPECT_NEAR (k.knob.getValue(), 0.5, 1e-6) << "100 px more at 500 px";
    k.moveTo (400.0f, 0.0f);
    EXPECT_NEAR (k.knob.getValue(), 0.1, 1e-6) << "and back down from there";
    k.release();
}

TEST (InteractiveSlider, AltClickResetsOnReleaseButAnAltDragDoesNot)
{
    Knob k;
    // Alt held at the press is enough for the reset, which comes only on the release and only if
    // nothing moved.
    k.press (alt);
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.5) << "nothing happens on the press itself";
    k.release (alt);
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.25);
    EXPECT_EQ (k.gestures.joinIntoString (" "), "begin end begin end") << "the press, then the reset's own gesture";

    // Alt let go before the release still counts as an Alt-click.
    k.knob.setValue (0.5, juce::dontSendNotification);
    k.press (alt);
    k.release();
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.25);

    k.knob.setValue (0.5, juce::dontSendNotification);
    k.press (alt);
    // Alt held through a drag moves the value as usual; moved makes the release a drag, and a drag
    // skips the reset.
    k.moveTo (50.0f, 0.0f, alt);
    const auto dragged = k.knob.getValue();
    k.release (alt);
    EXPECT_NE (k.knob.getValue(), 0.25);
    EXPECT_DOUBLE_EQ (k.knob.getValue(), dragged) << "an Alt-drag keeps where it was dragged to";

    // A plain click leaves the value alone.
    k.knob.setValue (0.5, juce::dontSendNotification);
    k.press();
    k.release();
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.5);

    // Disabled: no reset.
    k.knob.setEnabled (false);
    k.press (alt);
    k.release (alt);
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.5);
}

TEST (InteractiveSlider, DoubleClickResetsWithinTheRangeOnly)
{
    Knob k;
    k.gestures.clear();
    // A double-click on the knob resets it, with one begin and end pair around the change.
    k.knob.mouseDoubleClick (k.event ({ 32.0f, 32.0f }, {}, false, 2));
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.25);
    EXPECT_EQ (k.gestures.joinIntoString (" "), "begin end");

    k.knob.setValue (0.5, juce::dontSendNotification);
    // 2.0 lies outside 0..1, so the reset is skipped rather than clamped to 1.
    k.knob.setDoubleClickReturnValue (true, 2.0);
    k.knob.mouseDoubleClick (k.event ({ 32.0f, 32.0f }, {}, false, 2));
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.5) << "a default outside the range is not applied";

    k.knob.setDoubleClickReturnValue (false, 0.25);
    k.knob.mouseDoubleClick (k.event ({ 32.0f, 32.0f }, {}, false, 2));
    EXPECT_DOUBLE_EQ (k.knob.getValue(), 0.5) << "no reset when it is switched off";
}

TEST (InteractiveSlider, ReadoutFadesInIn50MsHoldsAndIsGone2750MsAfterRelease)
{
    // The clock starts at 10000 ms and moves only when the test steps it, and timerCallback is
    // called by hand, so each opacity read sees exactly the stepped time.
    Kestrix::ui::ManualClock clock (10000.0);
    Knob k;
    EXPECT_EQ (k.knob.getReadoutOpacity(), 0.0f);

    k.press();
    // The fade-in runs 50 ms, so 25 ms after the press give 0.5.
    clock.advance (25.0);
    k.knob.timerCallback();
    EXPECT_NEAR (k.knob.getReadoutOpacity(), 0.5f, 1e-4f) << "half way through the fade-in";
    clock.advance (25.0);
    k.knob.timerCallback();
    EXPECT_EQ (k.knob.getReadoutOpacity(), 1.0f) << "fully visible 50 ms after the press";

    // 950 ms of holding change nothing; the 2.5 s hold is counted from the release.
    clock.advance (950.0);
    k.release();
    const auto releasedAt = clock.now();
    clock.set (releasedAt + 2500.0);
    k.knob.timerCallback();
    EXPECT_EQ (k.knob.getReadoutOpacity(), 1.0f) << "held for 2.5 s";
    clock.set (releasedAt + 2625.0);
    k.knob.timerCallback();
    EXPECT_NEAR (k.knob.getReadoutOpacity(), 0.5f, 1e-4f) << "half way through the 250 ms fade-out";

    // A new touch in the fade-out fades in again from where it is.
    k.press();
    // A press in the fade-out keeps the 0.5 already reached and climbs from there: 25 ms more add
    // the remaining half at the 50 ms rate.
    k.knob.timerCallback();
    EXPECT_NEAR (k.knob.getReadoutOpacity(), 0.5f, 1e-4f);
    clock.advance (25.0);
    k.knob.timerCallback();
    EXPECT_EQ (k.knob.getReadoutOpacity(), 1.0f);
    k.release();
    const auto secondRelease = clock.now();
    // 2500 ms of hold plus 250 ms of fade put the end at 2750 ms; one millisecond earlier some
    // opacity remains.
    clock.set (secondRelease + 2749.0);
    k.knob.timerCallback();
    EXPECT_GT (k.knob.getReadoutOpacity(), 0.0f);
    clock.set (secondRelease + 2750.0);
    k.knob.timerCallback();
    EXPECT_EQ (k.knob.getReadoutOpacity(), 0.0f) << "gone 2.75 s after the release";
}

TEST (InteractiveSlider, ReadoutTextNeverShowsNegativeZero)
{
    InteractiveSlider knob;
    knob.setRange (-24.0, 24.0);
    // -0.001 would round to -0.00, and the text drops the sign. Once a text function is set, its
    // output is the whole text, so the % suffix is not added again.
    EXPECT_EQ (knob.getTextFromValue (-0.001), "0.00");
    EXPECT_EQ (knob.getTextFromValue (-0.5), "-0.50");
    knob.textFromValueFunction = [] (double v) { return formatOutputGainText (v); };
    EXPECT_EQ (knob.getTextFromValue (-0.001), "0.00");
    EXPECT_EQ (knob.getTextFromValue (3.456), "3.46");

    knob.setRange (0.0, 100.0);
    knob.setTextValueSuffix ("%");
    knob.textFromValueFunction = [] (double v) { return formatPercentText (v); };
    EXPECT_EQ (knob.getTextFromValue (45.6), "46%") << "the text function gives the whole text";
}

namespace
{
// One row of the typed-text table: the range, the two display flags, the suffix, the value before
// typing, the typed text and the value it must give, which is the value before typing whenever the
// text is refused.
struct TypedCase
{
    const char* what;
    double start, end;
    bool percent, integer;
    const char* suffix;
    double current;
    const char* typed;
    double expected;
};

// Typed texts and the values they give; the current value when refused.
const TypedCase typedCases[] = {
    { "per cent, integer", 0, 1, true, true, "%", 0.1, "46 %", 0.46 },
    { "per cent, integer", 0, 1, true, true, "%", 0.1, "46%", 0.46 },
    { "per cent, integer", 0, 1, true, true, "%", 0.1, " 46 ", 0.46 },
    { "per cent, integer, rounds", 0, 1, true, true, "%", 0.1, "45.6", 0.46 },
    { "per cent, two decimals", 0, 1, true, false, "", 0.1, "45.678", 0.45 },
    { "per cent beyond 0..1 is plain", 0, 100, true, true, "%", 1, "46%", 46 },
    { "plain, comma decimal", 0, 100, false, false, "", 1, "12,5", 12.5 },
    { "plain, point decimal", 0, 100, false, false, "", 1, "12.5", 12.5 },
    { "plain, leading plus", 0, 100, false, false, "", 1, "+7", 7 },
    { "plain, leading point", 0, 100, false, false, "", 1, ".5", 0.5 },
    { "plain, truncated to two decimals", 0, 100, false, false, "", 1, "3.999", 3.99 },
    { "clamped below", 0, 100, false, false, "", 1, "-5", 0 },
    { "clamped above", 0, 100, false, false, "", 1, "150", 100 },
    { "negative range", -24, 24, false, false, " dB", 1, "-3.5 dB", -3.5 },
    { "suffix ignoring case", -24, 24, false, false, " dB", 1, "3 DB", 3 },
    { "exponent refused", 0, 100, false, false, "", 1, "1e3", 1 },
    { "double sign refused", 0, 100, false, false, "", 1, "--1", 1 },
    { "two points refused", 0, 100, false, false, "", 1, "1.2.3", 1 },
    { "point and comma refused", 0, 100, false, false, "", 1, "1,2.3", 1 },
    { "two commas refused", 0, 100, false, false, "", 1, "1,2,3", 1 },
    { "sign inside refused", 0, 100, false, false, "", 1, "1-2", 1 },
    { "letters refused", 0, 100, false, false, "", 1, "abc", 1 },
    { "sign alone refused", 0, 100, false, false, "", 1, "-", 1 },
    { "point alone refused", 0, 100, false, false, "", 1, ".", 1 },
    { "empty keeps", 0, 100, false, false, "", 1, "   ", 1 },
    { "per cent sign alone keeps", 0, 1, true, true, "%", 0.1, "%", 0.1 },
    { "infinity refused", 0, 100, false, false, "", 1, "inf", 1 },
};

// Each row gets a fresh knob so no property or suffix carries over. Per cent applies only on a
// 0..1 range: there 46 means 0.46, while on 0..100 "46%" stays 46. Integer per cent rounds 45.6 to
// 46; plain values keep two decimals by truncation, 3.999 to 3.99.
void expectTypedTable()
{
    for (const auto& c : typedCases)
    {
        InteractiveSlider knob;
        knob.setRange (c.start, c.end);
        knob.setValue (c.current, juce::dontSendNotification);
        knob.setTextValueSuffix (c.suffix);
        // The display choices live in the component's properties under these names.
        knob.getProperties().set ("percentDisplay", c.percent);
        knob.getProperties().set ("integerDisplay", c.integer);
        EXPECT_NEAR (knob.getValueFromText (c.typed), c.expected, 1e-9) << c.what << ": \"" << c.typed << "\"";
    }
}

// Compiles a locale into a private folder and switches the C library's
// number formatting to it while this exists.
class ScopedNumericLocale
{
public:
    // Builds the named locale with localedef from its source file into a fresh temporary folder,
    // points LOCPATH there and switches only LC_NUMERIC. A missing tool or source, or a failed
    // start, returns early with active still false, and the calling test skips.
    explicit ScopedNumericLocale (const juce::String& language)
    {
        const auto source = juce::File ("/usr/share/i18n/locales").getChildFile (language);
        if (! source.existsAsFile() || ! juce::File ("/usr/bin/localedef").existsAsFile())
            return;
        const auto name = language + ".UTF-8";
        folder.createDirectory();
        juce::ChildProcess localedef;
        if (! localedef.start (juce::StringArray { "/usr/bin/localedef", "-i", language, "-f", "UTF-8",
                                                    folder.getChildFile (name).getFullPathName() }))
            return;
        // Waits up to 120 s; whether the build worked shows only in whether setlocale accepts the
        // name below.
        localedef.waitForProcessToFinish (120000);
        ::setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        // The pointer this query returns may be overwritten by the next setlocale call, so the
        // name is copied into a String first.
        previous = std::setlocale (LC_NUMERIC, nullptr);
        active = std::setlocale (LC_NUMERIC, name.toRawUTF8()) != nullptr;
    }

    ~ScopedNumericLocale()
    {
        // previous stays "C" when the constructor returned early, so the restore has a name even
        // when nothing was switched.
        std::setlocale (LC_NUMERIC, previous.toRawUTF8());
        ::unsetenv ("LOCPATH");
        folder.deleteRecursively();
    }

    bool active = false;

private:
    // A name not yet taken in the temp directory, so two runs do not share or delete each other's
    // locale.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tramlo-locale", {});
    juce::String previous { "C" };
};
} // namespace

TEST (InteractiveSlider, TypedTextTable)
{
    expectTypedTable();

    InteractiveSlider knob;
    knob.setRange (0.0, 1.0);
    knob.setTextValueSuffix ("%");
    knob.getProperties().set ("percentDisplay", true);
    knob.getProperties().set ("integerDisplay", true);
    // With integer display 0.456 shows as 46%; without it, as per cent with two decimals, 45.60%.
    EXPECT_EQ (knob.getTextFromValue (0.456), "46%");
    knob.getProperties().set ("integerDisplay", false);
    EXPECT_EQ (knob.getTextFromValue (0.456), "45.60%");
}

TEST (InteractiveSlider, TypedTextTableUnderAGermanLocale)
{
    ScopedNumericLocale german ("de_DE");
    if (! german.active)
        GTEST_SKIP() << "the de_DE locale cannot be made here";
    // Proves the switch took effect before the table runs, so the rows with points and with commas
    // must give the same values as under the C locale.
    ASSERT_EQ (std::strtod ("12,5", nullptr), 12.5) << "the C library now reads a comma as the decimal point";
    expectTypedTable();
}
