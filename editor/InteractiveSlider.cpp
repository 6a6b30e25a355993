/*
 * Implements a slider whose mouse handlers add a Shift fine drag, an Alt-click or double-click
 * reset, and a value read-out painted over the knob that fades in and out. mouseDown records the
 * starting proportion and sensitivity. When Shift changes mid-drag, mouseDrag rewrites event
 * positions by dragOffsetPixels, so the framework's press-relative maths carries on from the
 * knob's current value. A press or double-click starts the fade-in and a release starts the hold.
 * timerCallback then advances readoutFade, repaints when the opacity changes and lengthens its
 * interval while the read-out is steady. Typed text goes through parseNumber, which reads numbers
 * the same way under every locale.
 */
#include "InteractiveSlider.h"

#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"

#include <charconv>
#include <cmath>

namespace
{
// tickMs paces the fades; steadyTickMs is the slower poll used while the read-out is fully shown
// and the knob is still being touched.
constexpr int tickMs = 16;
constexpr int steadyTickMs = 100;

juce::uint32 now() { return Kestrix::ui::Clock::millisecondCounter(); }

// Maps exactly "-0.00" to "0.00", so a value that rounds to zero from below shows no sign.
juce::String withoutNegativeZero (const juce::String& text)
{
    return text == "-0.00" ? juce::String ("0.00") : text;
}
} // namespace

InteractiveSlider::InteractiveSlider()
{
    // The read-out takes the text box's place.
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

InteractiveSlider::~InteractiveSlider()
{
    stopTimer();
}

//==============================================================================
void InteractiveSlider::mouseDown (const juce::MouseEvent& e)
{
    // Remembered so that a release after Alt has been let go still counts as an Alt-click.
    altClick = e.mods.isAltDown();
    // The reset happens on release and only after a press that did not move,
    // so the framework's own reset on an Alt press is switched off.
    setDoubleClickReturnValue (isDoubleClickReturnEnabled(), getDoubleClickReturnValue(), juce::ModifierKeys());
    setMouseDragSensitivity (e.mods.isShiftDown() ? fineDragPixels : normalDragPixels);
    dragOffsetPixels = 0.0f;
    // Kept for applyDragSensitivity, which measures how far the value has moved since the press.
    proportionOnMouseDown = valueToProportionOfLength (getValue());
    juce::Slider::mouseDown (e);
    beginReadoutFadeIn();
}

void InteractiveSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Sensitivity is checked on every drag event, so pressing or releasing Shift mid-drag takes
    // effect at once.
    applyDragSensitivity (e);
    if (isEnabled())
        juce::Slider::mouseDrag (withDragOffset (e));
}

void InteractiveSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    // A reset needs three things: a press that never dragged, Alt held at the press or at the
    // release, and an enabled slider.
    if (! e.mouseWasDraggedSinceMouseDown() && (e.mods.isAltDown() || altClick) && isEnabled())
        resetToDefault();
    holdReadout();
    altClick = false;
}

void InteractiveSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        resetToDefault();
    beginReadoutFadeIn();
    // Starts the fade-in and then the hold in one step.
    holdReadout();
}

// Does nothing when the double-click return is disabled, for IncDecButtons sliders, or when the
// default lies outside the range. Otherwise the value is set inside a drag gesture, so listeners
// see a begin and end around the change.
void InteractiveSlider::resetToDefault()
{
    const auto target = getDoubleClickReturnValue();
    if (! isDoubleClickReturnEnabled() || getSliderStyle() == juce::Slider::IncDecButtons || target < getMinimum()
        || target > getMaximum())
        return;
    juce::Slider::ScopedDragNotification gesture (*this);
    setValue (target, juce::sendNotificationSync);
}

//==============================================================================
bool InteractiveSlider::dragsAlongY() const
{
    const auto style = getSliderStyle();
    return style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::LinearVertical
           || style == juce::Slider::LinearBarVertical || style == juce::Slider::TwoValueVertical
           || style == juce::Slider::ThreeValueVertical;
}

// Gives the pixels moved since the press along the drag direction, positive for right or up. The
// combined rotary mode adds both, so 10 px right and 5 px up gives 15.
float InteractiveSlider::dragDistance (const juce::MouseEvent& e) const
{
    const auto start = e.mouseDownPosition;
    const auto dx = e.position.x - start.x, up = start.y - e.position.y;
    if (getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        return dx + up;
    return dragsAlongY() ? up : dx;
}

void InteractiveSlider::applyDragSensitivity (const juce::MouseEvent& e)
{
    const int pixels = e.mods.isShiftDown() ? fineDragPixels : normalDragPixels;
    if (pixels == getMouseDragSensitivity())
        return;
    // From here on the framework sees a press position that puts the knob
    // where it is now under the new sensitivity.
    const auto current = valueToProportionOfLength (getValue());
    // For example: at 500 px, with the press at proportion 0.2, the knob reaches 0.3 after 50 px.
    // Switching to 4000 px gives 0.1 * 4000 - 50 = 350. The framework then sees 400 px from the
    // press, and 400 / 4000 + 0.2 keeps 0.3.
    dragOffsetPixels = (float) ((current - proportionOnMouseDown) * pixels) - dragDistance (e);
    setMouseDragSensitivity (pixels);
}

juce::MouseEvent InteractiveSlider::withDragOffset (const juce::MouseEvent& e) const
{
    if (dragOffsetPixels == 0.0f)
        return e;
    auto position = e.position;
    // Upward movement counts as positive for vertical drags, so the offset is subtracted from y;
    // for horizontal drags it is added to x.
    if (dragsAlongY())
        position.y -= dragOffsetPixels;
    else
        position.x += dragOffsetPixels;
    return e.withNewPosition (position);
}

//==============================================================================
void InteractiveSlider::beginReadoutFadeIn()
{
    readoutFade.show (now(), readoutOpacity);
    startTimer (tickMs);
    repaint();
}

// The timer jumps to the end of the hold, with at least 1 ms, only when the read-out is fully
// shown; during a fade-in the running tick continues.
void InteractiveSlider::holdReadout()
{
    const auto t = now();
    readoutFade.hold (t);
    if (readoutOpacity == 1.0f)
        startTimer ((int) juce::jmax ((juce::uint32) 1, readoutFade.holdLeft (t)));
}

void InteractiveSlider::timerCallback()
{
    using Phase = tlo::ReadoutFade::Phase;
    const auto t = now();
    const auto interacting = [this] { return readoutFade.getPhase() == Phase::fadingIn || readoutFade.getPhase() == Phase::shown; };
    if (interacting())
    {
        // The interaction has ended without a release reaching the knob.
        const bool held = isMouseButtonDown() && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
        if (! isShowing() || ! held)
            readoutFade.hold (t);
    }

    const auto opacity = readoutFade.advance (t);
    if (opacity != readoutOpacity)
    {
        readoutOpacity = opacity;
        repaint();
    }

    if (readoutFade.getPhase() == Phase::idle)
    {
        stopTimer();
        return;
    }
    // Sets the interval: 16 ms while fading, 100 ms while fully shown and interacting, and the
    // remaining hold time (at least 1 ms) while holding at full opacity.
    int interval = tickMs;
    if (opacity >= 1.0f)
    {
        if (interacting())
            interval = steadyTickMs;
        else if (readoutFade.getPhase() == Phase::holding)
            interval = (int) juce::jmax ((juce::uint32) 1, readoutFade.holdLeft (t));
    }
    startTimer (interval);
}

//==============================================================================
void InteractiveSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    if (readoutOpacity <= 0.0f)
        return;
    const auto base = findColour (juce::Slider::textBoxTextColourId);
    // Scales the text colour's own alpha by the opacity, clamped to 255.
    const auto alpha = juce::jmin (255, juce::roundToInt (base.getAlpha() * readoutOpacity));
    g.setColour (base.withAlpha ((juce::uint8) alpha));
    g.setFont (readoutFont());
    g.drawText (withoutNegativeZero (getTextFromValue (getValue())), getLocalBounds(), juce::Justification::centred, false);
}

juce::Font InteractiveSlider::readoutFont() const
{
    const auto type = getProperties()["knob_type"].toString();
    if (type == "black" || type == "white")
        return ThemeFonts::medium (readoutFontHeight);
    return ThemeFonts::jostBlack (readoutFontHeight);
}

//==============================================================================
double InteractiveSlider::displayScale() const
{
    const bool percent = (bool) getProperties().getWithDefault ("percentDisplay", false);
    const auto start = getMinimum(), end = getMaximum();
    // Scaling needs the flag and a range within 0..1, with a tiny tolerance above 1; with a 0..1
    // range, 0.5 then shows as "50.00".
    return percent && start >= 0.0 && juce::jmax (start, end) <= 1.000000001 ? 100.0 : 1.0;
}

juce::String InteractiveSlider::getTextFromValue (double value)
{
    // The editor's own text function gives the whole text, suffix included.
    if (textFromValueFunction != nullptr)
        return textFromValueFunction (value);

    // Without the editor's function, the text is the scaled value, either rounded to an integer or
    // given with two decimals, followed by any suffix.
    const auto scaled = value * displayScale();
    juce::String text;
    if ((bool) getProperties().getWithDefault ("integerDisplay", false))
        text = juce::String (juce::roundToInt (scaled));
    else
        text = withoutNegativeZero (juce::String (scaled, 2));
    const auto suffix = getTextValueSuffix();
    if (suffix.isNotEmpty())
        text << suffix;
    return text;
}

double InteractiveSlider::getValueFromText (const juce::String& text)
{
    // Empty text, or text that does not parse, leaves the current value unchanged.
    auto result = getValue();
    auto t = text.trim();
    if (t.isEmpty())
        return result;

    const auto suffix = getTextValueSuffix();
    if (suffix.isNotEmpty() && t.endsWithIgnoreCase (suffix))
        t = t.dropLastCharacters (suffix.length()).trim();
    // A trailing '%' is dropped whether or not it is the suffix.
    if (t.isNotEmpty() && t.getLastCharacter() == '%')
        t = t.dropLastCharacters (1).trim();

    if (t.isNotEmpty())
    {
        if (const auto x = parseNumber (t))
        {
            const auto scale = displayScale();
            // The display scale is undone first. In decimal mode the stored value is truncated to
            // two decimals, not rounded: "50.5" at scale 100 gives trunc(50.5) / 100 = 0.50. The
            // clamp's upper bound is never below the minimum.
            const auto m = (bool) getProperties().getWithDefault ("integerDisplay", false)
                               ? std::round (*x) / scale
                               : std::trunc (*x / scale * 100.0) / 100.0;
            result = juce::jlimit (getMinimum(), juce::jmax (getMinimum(), getMaximum()), m);
        }
    }
    return result;
}

std::optional<double> InteractiveSlider::parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;

    // Builds a plain ASCII number for from_chars: a comma becomes '.' and a leading '+' is
    // dropped; any other character rejects the text.
    std::string digits;
    int dots = 0, commas = 0;
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (c >= '0' && c <= '9')
            digits += (char) c;
        else if (c == '.')
        {
            ++dots;
            digits += '.';
        }
        else if (c == ',')
        {
            ++commas;
            digits += '.'; // a comma alone is the decimal point
        }
        else if ((c == '+' || c == '-') && i == 0)
        {
            if (c == '-')
                digits += '-';
        }
        else
            return std::nullopt;
    }
    // Text such as "1.2.3", "1,2,3" and "1.000,5" is rejected here.
    if (dots > 1 || commas > 1 || (dots > 0 && commas > 0))
        return std::nullopt;

    // Read the same way whatever the C locale's decimal point is.
    double value = 0.0;
    const auto* first = digits.data();
    const auto* last = first + digits.size();
    // from_chars must consume the whole string, and a result that is not finite is rejected too.
    const auto [end, error] = std::from_chars (first, last, value);
    if (error != std::errc() || end != last || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
