/*
 * Implements the product's text button: painting in one of three fill styles, a hover amount eased
 * towards 0 or 1 over 250 ms, and a cross-fade between old and new text. Both animations share one
 * 16 ms timer. timerCallback advances them from the UI clock's millisecond counter and stops the
 * timer once the hover easing is finished and no text fade is running. The mouse handlers start
 * the hover easing, send right-button presses to onRightClick and swallow the matching release.
 * paintButton reads the animation state and the component properties each time it draws.
 */
#include "BarButton.h"

#include "UiClock.h"
#include "UiPalette.h"

namespace
{
constexpr float hoverFadeMs = 250.0f;
constexpr int tickMs = 16;

// The framework treats a minimum horizontal scale of 0 as its default of
// 0.7; this lets fitted text squeeze as far as it has to.
constexpr float noMinimumHorizontalScale = 1.0e-4f;

// Clamps and maps 0..1 to 0..255; 0.5 gives 128 and 0.25 gives 64.
juce::uint8 alphaByte (float alpha)
{
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return static_cast<juce::uint8> (juce::roundToInt (alpha * 255.0f));
}

juce::Colour colourProperty (const juce::var& value)
{
    // Goes through int64 so that the low 32 bits become the ARGB, whether the var holds the value
    // as an int or as a wider number.
    return juce::Colour (static_cast<juce::uint32> (static_cast<juce::int64> (value)));
}

// Eases 0..1 with zero slope at both ends; t = 0.5 gives 0.5 and t = 0.25 gives 0.15625.
float smoothstep (float t) { return t * t * (3.0f - 2.0f * t); }

float elapsedFraction (juce::uint32 now, juce::uint32 start, float duration)
{
    // Unsigned subtraction keeps the elapsed time correct across a counter wrap. The result is
    // clamped, so 125 ms into a 250 ms fade gives 0.5, and anything past the end gives 1.
    return juce::jlimit (0.0f, 1.0f, static_cast<float> (now - start) / duration);
}
} // namespace

BarButton::BarButton (const juce::String& text, const juce::Font& buttonFont)
    : juce::Button (text), font (buttonFont)
{
    // The Button constructor's argument is the component name; the displayed text is set
    // separately here.
    setButtonText (text);
}

BarButton::~BarButton() { stopTimer(); }

void BarButton::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

// Unlike the other setters this does not repaint; the outline changes at the next paint.
void BarButton::setOutlined (bool shouldBeOutlined) { outlined = shouldBeOutlined; }

void BarButton::setCornerRadius (float radius)
{
    cornerRadius = radius;
    repaint();
}

void BarButton::setRoundedCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    roundedCorners = { topLeft, topRight, bottomLeft, bottomRight };
    repaint();
}

// Rounded drawing needs both a positive radius and at least one selected corner; otherwise fills
// and outlines are plain rectangles.
bool BarButton::hasRoundedCorners() const noexcept { return cornerRadius > 0.0f && roundedCorners.any(); }

void BarButton::setColourOverride (juce::Colour fill, juce::Colour text)
{
    customColours = true;
    // Kept as raw ARGB and read only by the accent-hover style.
    customFill = fill.getARGB();
    customText = text.getARGB();
    repaint();
}

void BarButton::useRaisedStyle()
{
    raisedStyle = true;
    repaint();
}

void BarButton::animateHoverTo (float target)
{
    // Starts from the current hover value, so reversing mid-fade continues from where it is
    // instead of jumping; each call restarts the full 250 ms.
    hoverFrom = hover;
    hoverTo = juce::jlimit (0.0f, 1.0f, target);
    hoverStart = Kestrix::ui::Clock::millisecondCounter();
    startTimer (tickMs);
}

void BarButton::setButtonTextFaded (const juce::String& newText, int milliseconds)
{
    // Setting the text already shown does nothing unless a fade is running; in that case the fade
    // restarts with that text on both sides.
    if (newText == getButtonText() && ! textFading)
        return;

    // previousText is drawn fading out while the new text fades in; timerCallback sets it to the
    // new text once the fade ends.
    previousText = getButtonText();
    setButtonText (newText);
    textFading = true;
    textFade = 0.0f;
    // Clamped to at least 1 ms, so elapsedFraction never divides by zero; zero or negative times
    // behave as 1 ms.
    textFadeDuration = static_cast<juce::uint32> (juce::jmax (milliseconds, 1));
    textFadeStart = Kestrix::ui::Clock::millisecondCounter();
    startTimer (tickMs);
    repaint();
}

void BarButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    animateHoverTo (1.0f);
}

void BarButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    // While menuHoverLock is set, leaving the button keeps the hover look lit.
    if (! static_cast<bool> (getProperties()["menuHoverLock"]))
        animateHoverTo (0.0f);
}

void BarButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // A right-button press never reaches the button's own press, so it
        // can never click; the matching release is swallowed.
        swallowMouseUp = true;
        animateHoverTo (1.0f);
        if (onRightClick)
            onRightClick (e);
        return;
    }

    // A left press clears any swallow flag left by a right press whose release never arrived here.
    swallowMouseUp = false;
    const juce::Component::SafePointer<BarButton> alive (this);
    juce::Button::mouseDown (e); // may click, and the click may delete this button
    // The click may have deleted this button, so the hover easing starts only if it still exists.
    if (alive != nullptr)
        animateHoverTo (1.0f);
}

void BarButton::mouseUp (const juce::MouseEvent& e)
{
    if (swallowMouseUp)
    {
        swallowMouseUp = false;
        return;
    }
    juce::Button::mouseUp (e);
}

// Returning false passes every key to the parent, so no key press ever triggers this button.
bool BarButton::keyPressed (const juce::KeyPress&) { return false; }

void BarButton::timerCallback()
{
    const auto now = Kestrix::ui::Clock::millisecondCounter();
    const auto hoverBefore = hover;
    const auto textFadeBefore = textFade;
    const auto textFadingBefore = textFading;

    const auto t = elapsedFraction (now, hoverStart, hoverFadeMs);
    // Interpolates from the starting value: a fade from 0 to 1 at 62.5 ms (t = 0.25) gives a hover
    // of 0.15625.
    hover = hoverFrom + (hoverTo - hoverFrom) * smoothstep (t);

    if (textFading)
    {
        textFade = elapsedFraction (now, textFadeStart, static_cast<float> (juce::jmax (textFadeDuration, 1u)));
        if (textFade >= 1.0f)
        {
            textFading = false;
            // Once the fade is done, old and new text are equal, so the next fade starts from what
            // is shown.
            previousText = getButtonText();
        }
    }

    // The hover clock runs alongside a text fade, so the timer stops only when both are done; a
    // finished hover just recomputes its end value on later ticks.
    if (t >= 1.0f && ! textFading)
        stopTimer();

    // A fade towards the value it already has (a hover fade-out of a button
    // that was never lit) draws nothing new.
    if (hover != hoverBefore || textFade != textFadeBefore || textFading != textFadingBefore)
        repaint();
}

void BarButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto w = bounds.getWidth(), h = bounds.getHeight();
    const auto rounded = hasRoundedCorners();
    const auto amount = juce::jlimit (0.0f, 1.0f, hover);
    const auto& properties = getProperties();

    auto fillShape = [&] (juce::Colour fill) {
        g.setColour (fill);
        if (rounded)
            g.fillPath (roundedCorners.shape (bounds, cornerRadius));
        else
            g.fillRect (bounds);
    };

    juce::Colour text;
    // In the raised and plain styles this picks the bright text colour over the dark bar colour.
    const auto onOrActive = lightText || getToggleState() || active;
    if (accentHoverStyle)
    {
        auto fill = customColours ? juce::Colour (customFill) : juce::Colour (UiPalette::controlFill);
        text = customColours ? juce::Colour (customText) : juce::Colours::white;
        const auto hasTint = properties.contains ("hoverARGB");
        const auto tint = hasTint ? colourProperty (properties["hoverARGB"]) : juce::Colour (UiPalette::accentAlt);
        // The tint shows when hoverTintAlways is set or a hoverARGB property exists; with neither,
        // the accent-hover fill stays flat.
        if ((hoverTintAlways || hasTint) && hover > 0.001f)
            fill = fill.interpolatedWith (tint, amount);
        fillShape (fill);

        if (lightText)
            text = juce::Colours::white;
        else if (properties.contains ("hoverTextARGB") && hover > 0.001f)
            text = text.interpolatedWith (colourProperty (properties["hoverTextARGB"]), amount);
    }
    else if (raisedStyle)
    {
        const auto live = isEnabled();
        // A disabled raised button ignores hover, keeps the raised fill and draws dark text.
        fillShape (juce::Colour (UiPalette::raisedFill).interpolatedWith (juce::Colour (UiPalette::hoverFill), live ? amount : 0.0f));
        text = juce::Colour (live && onOrActive ? UiPalette::text : UiPalette::barFill);
    }
    else
    {
        fillShape (juce::Colour (UiPalette::hoverFill));
        text = juce::Colour (onOrActive ? UiPalette::text : UiPalette::barFill);
    }

    // Text.
    g.setColour (text);
    g.setFont (font);
    const auto isPresetDisplay = static_cast<bool> (properties["isPresetDisplay"]);
    // One pixel of margin on each side, and textInset trims both sides further: width 100 with
    // inset 10 gives x 11 and width (100 - 2 - 10) - 10 = 78.
    juce::Rectangle<float> area (1.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), h);
    if (textInset > 0 && ! isPresetDisplay)
    {
        const auto inset = static_cast<float> (textInset);
        area = { inset + 1.0f, 0.0f, juce::jmax (juce::jmax (w - 2.0f - inset, 0.0f) - inset, 0.0f), h };
    }
    const auto placement = juce::Justification (justification);

    if (area.isEmpty())
    {
        // No room left for any text.
    }
    else if (labelProvider && shouldDrawButtonAsHighlighted)
    {
        // While the button is highlighted, labelProvider's text replaces the button text, fitted
        // on one line with no limit on horizontal squeezing.
        g.drawFittedText (labelProvider(), area.toNearestInt(), placement, 1, noMinimumHorizontalScale);
    }
    else if (isPresetDisplay)
    {
        // The preset display ignores justification and textInset; it is always centred and
        // shortened with an ellipsis when it does not fit.
        g.drawText (getButtonText(), area, juce::Justification::centred, true);
    }
    else if (textFading && previousText.isNotEmpty())
    {
        // Old text fades out as the new text fades in: at textFade 0.25 they draw at alpha 191 and
        // 64.
        g.setColour (text.withAlpha (alphaByte (1.0f - textFade)));
        g.drawText (previousText, area, placement, true);
        g.setColour (text.withAlpha (alphaByte (textFade)));
        g.drawText (getButtonText(), area, placement, true);
        g.setColour (text);
    }
    else
    {
        g.drawText (getButtonText(), area, placement, true);
    }

    // Dark inner border.
    if (outlined)
    {
        // Inset by one pixel so the 2-pixel stroke stays within the bounds; the radius shrinks by
        // the same amount to keep the curve concentric.
        const juce::Rectangle<float> inner (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
        juce::Path border;
        if (rounded)
            border = roundedCorners.shape (inner, juce::jmax (cornerRadius - 1.0f, 0.0f));
        else
            border.addRectangle (inner);
        g.setColour (juce::Colour (UiPalette::barFill));
        g.strokePath (border, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The plain style's white hover outline.
    if (! accentHoverStyle && ! raisedStyle && hover > 0.001f)
    {
        g.setColour (juce::Colours::white.withAlpha (alphaByte (hover)));
        // The half-pixel offset centres the 1-pixel line on whole pixels; its alpha follows hover.
        const juce::Rectangle<float> edge (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
        if (rounded)
            g.strokePath (roundedCorners.shape (edge, juce::jmax (cornerRadius - 0.5f, 0.0f)),
                          juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        else
            g.drawRect (edge, 1.0f);
    }
}
