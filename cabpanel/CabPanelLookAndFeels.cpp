/*
 * Draws the cab panel's controls: the shared tile and flash colours, the cab view's fonts, the
 * master knob, and the linear slider with its hover-sized thumb. Hover brightness comes from the
 * hover-fade registry on each draw call, so these look-and-feels hold no state of their own. The
 * knob asks getHoverFade with its hover state, while the slider only reads the registry entry's
 * amount.
 */
#include "CabPanelLookAndFeels.h"

#include "HoverFadeRegistry.h"

#include "uikit/ThemeFonts.h"
#include "uikit/UiPalette.h"

#include <cmath>

namespace tlo
{
namespace
{
constexpr float standardFontHeight = 18.0f;
const juce::Colour knobTrack (0xFF5A5A5A);

juce::Colour withAlphaByte (juce::Colour c, juce::uint8 alpha) { return c.withAlpha (alpha); }

// One shadow ellipse beside the thumb, dark at its edge toward the thumb.
void fillShadowEllipse (juce::Graphics& g, float left, float width, float centreY, float height, float darkX,
                        float clearX, float startAlpha)
{
    // A start alpha of 0.22 becomes byte 56.
    const auto alpha = static_cast<juce::uint8> (juce::roundToInt (startAlpha * 255.0f));
    // The gradient runs sideways from darkX to clearX at the ellipse's centre height, so each
    // ellipse fades horizontally.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (alpha), darkX, centreY,
                                             juce::Colours::transparentBlack, clearX, centreY, false));
    g.fillEllipse (left, centreY - height * 0.5f, width, height);
}
} // namespace

juce::Colour cabTileColour (float hoverFade)
{
    // Fade 0 gives the raised fill and 1 the hover fill, with values between blending linearly.
    return juce::Colour (UiPalette::raisedFill).interpolatedWith (juce::Colour (UiPalette::hoverFill), hoverFade);
}

juce::Colour cabPressedTileColour() { return juce::Colour (UiPalette::hoverFill).brighter (0.05f); }

void fillClickFlash (juce::Graphics& g, juce::Rectangle<float> bounds, float envelope)
{
    const float alpha = 0.4f * juce::jlimit (0.0f, 1.0f, envelope);
    // An envelope of 1 gives alpha 0.4, which is byte 102; an envelope at or below 0 gives byte 0,
    // a fully transparent fill.
    const auto byte = alpha <= 0.0f ? 0 : alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) byte));
    g.fillRoundedRectangle (bounds, 12.0f);
}

//==============================================================================
juce::Font CabViewLNF::getTextButtonFont (juce::TextButton&, int) { return ThemeFonts::medium (standardFontHeight); }
juce::Font CabViewLNF::getComboBoxFont (juce::ComboBox&) { return ThemeFonts::medium (standardFontHeight); }

juce::Font CabViewLNF::getPopupMenuFont()
{
    // Montserrat Light; the framework here has no font fallback to turn off.
    return ThemeFonts::lightWithFallback (standardFontHeight);
}

juce::Font CabViewLNF::getLabelFont (juce::Label& label)
{
    // A label without the property reads as a void var, which converts to false, so it gets the
    // standard font.
    if (static_cast<bool> (label.getProperties()["kexKeepFont"]))
        return label.getFont();
    return ThemeFonts::medium (standardFontHeight);
}

//==============================================================================
void MasterKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                              float startAngle, float endAngle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // Insets the area by 2 px on each side; an area smaller than 4 px is clamped to size 0.
    const float d = (float) juce::jmax (width - 4, 0);
    const float e = (float) juce::jmax (height - 4, 0);
    const float cx = (float) x + 2.0f + d / 2.0f;
    const float cy = (float) y + 2.0f + e / 2.0f;
    // r0 is the radius of the largest circle that fits the inset area.
    const float r0 = juce::jmin (d, e) / 2.0f;

    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    const float valueAngle = startAngle + proportion * (endAngle - startAngle);

    const float gap = juce::jmax (0.2f * r0, 1.0f);
    const float arcRadius = r0 - juce::jmax (0.06f * r0, 1.0f);
    // The stroke width is 0.18 x r0, limited to 2..6 and then halved.
    const float arcWidth = juce::jlimit (2.0f, 6.0f, 0.18f * r0) / 2.0f;
    // Example: r0 = 30 gives a gap of 6, an arc radius of 28.2, an arc width of 2.7 and a body
    // radius of 30 - 2.7 - 6 = 21.3.
    const float bodyRadius = r0 - arcWidth - gap;

    const juce::PathStrokeType arcStroke (arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    // A disabled knob draws its track at alpha 89 and its white parts at alpha 128.
    g.setColour (enabled ? knobTrack : withAlphaByte (knobTrack, 89));
    g.strokePath (track, arcStroke);

    const auto white = enabled ? juce::Colours::white : withAlphaByte (juce::Colours::white, 128);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, valueAngle, true);
    g.setColour (white);
    g.strokePath (valueArc, arcStroke);

    // Only an enabled knob lights up; a disabled one asks for the fade with hovered false.
    const bool hovered = enabled && slider.isMouseOver (true);
    g.setColour (cabTileColour (getHoverFade (slider, hovered)));
    g.fillEllipse (cx - bodyRadius, cy - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f);

    g.setColour (juce::Colour (0x8C000000));
    g.drawEllipse (cx - bodyRadius, cy - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f,
                   juce::jmax (0.06f * bodyRadius, 1.0f));

    // A faint ring 1 px inside the body outline and 2 px smaller across.
    const float ring = juce::jmax (2.0f * bodyRadius - 2.0f, 0.0f);
    g.setColour (juce::Colour (0x14FFFFFF));
    g.drawEllipse (cx - bodyRadius + 1.0f, cy - bodyRadius + 1.0f, ring, ring, juce::jmax (0.02f * bodyRadius, 1.0f));

    // The dot points where the value arc ends (its start, for an empty arc).
    const float dot = juce::jlimit (2.5f, 6.5f, 0.2f * bodyRadius);
    const float distance = bodyRadius - 0.6f * dot - 4.0f;
    // Rotary angles run clockwise from straight up, hence sin for x and minus cos for y; with a
    // body radius of 21.3 the dot is 4.26 wide and sits 14.74 from the centre.
    const float dotX = cx + distance * std::sin (valueAngle);
    const float dotY = cy - distance * std::cos (valueAngle);
    g.setColour (white);
    g.fillEllipse (dotX - dot / 2.0f, dotY - dot / 2.0f, dot, dot);
}

//==============================================================================
void XYSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                            float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    // The track is at most 4 px thick and never thicker than the slider is tall.
    const float thickness = (float) juce::jmax (0, juce::jmin (4, height));
    const float centreY = (float) y + (float) height / 2.0f;
    const float top = centreY - thickness / 2.0f;

    g.setColour (juce::Colour (UiPalette::controlFill));
    g.fillRoundedRectangle ((float) x, top, (float) width, thickness, 3.0f);

    if (enabled && ! static_cast<bool> (slider.getProperties()["kexHideProgressFill"]))
    {
        g.setColour (juce::Colours::white);
        // Fills from the slider's left edge to the thumb position; a position left of x gives
        // width 0.
        g.fillRoundedRectangle ((float) x, top, juce::jmax (position - (float) x, 0.0f), thickness, 3.0f);
    }

    // Read, not advanced: the cab view's timer animates the amount.
    float a = 0.0f;
    if (enabled)
        if (const auto* entry = findHoverFade (slider))
            a = juce::jlimit (0.0f, 1.0f, entry->amount);

    // A smoothstep of the fade: the thumb grows from 16 px at rest to 24 px at full fade, and a =
    // 0.5 gives 16 + 8 x 0.5 = 20.
    const float size = 16.0f + 8.0f * a * a * (3.0f - 2.0f * a);
    const float thumbLeft = position - size / 2.0f;
    const float thumbRight = thumbLeft + size;

    struct Layer
    {
        float widthFactor, leftAlpha, rightAlpha;
    };
    // Two shadow layers on each side, a wider fainter one and a narrower darker one, with the left
    // side darker than the right.
    for (const auto layer : { Layer { 0.95f, 0.22f, 0.12f }, Layer { 0.70f, 0.32f, 0.18f } })
    {
        const float w = layer.widthFactor * size;
        const float h = 0.9f * size;
        // Each ellipse reaches 0.72 w beyond the thumb edge and 0.28 w under it. It is darkest at
        // the inner end and fades to clear at the outer end.
        fillShadowEllipse (g, thumbLeft - 0.72f * w, w, centreY, h, thumbLeft + 0.28f * w, thumbLeft - 0.72f * w,
                           layer.leftAlpha);
        fillShadowEllipse (g, thumbRight - 0.28f * w, w, centreY, h, thumbRight - 0.28f * w, thumbRight + 0.72f * w,
                           layer.rightAlpha);
    }

    g.setColour (juce::Colours::white);
    // The thumb is drawn last, so it covers the dark inner ends of the shadows.
    g.fillEllipse (position - size / 2.0f, centreY - size / 2.0f, size, size);
}
} // namespace tlo
