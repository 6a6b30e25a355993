/*
 * Paints the cab panel with JUCE graphics calls. renderCabPanelImage draws the static layer once
 * into a double-resolution ARGB image: shadow, feet, card, clipped shading and texture, rim, fader
 * slots, metal pill, metal rim and captions, each later layer painted over the earlier ones.
 * drawLed, drawToggleLever and drawBandPill draw the live parts on each paint, and each first
 * returns early when its bounding area misses the clip region. The anonymous helpers set a colour
 * or gradient on the Graphics context before each fill, so what a helper leaves set carries over
 * to a later plain fill or stroke. Every random texture comes from juce::Random with a fixed seed
 * built inside the call.
 */
#include "PanelArt.h"

#include "PanelGeometry.h"
#include "uikit/ThemeFonts.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace tlo
{
namespace
{
using Rect = juce::Rectangle<float>;

const juce::Colour white { 0xFFFFFFFF };
const juce::Colour black { 0xFF000000 };

// The colour with an alpha fraction, clamped the framework's way (0 at or
// below 0, 255 at or above 1).
juce::Colour alpha (juce::Colour c, float fraction) noexcept
{
    // Non-finite fractions become 0 before clamping, so NaN and even +infinity draw fully
    // transparent rather than opaque.
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, std::isfinite (fraction) ? fraction : 0.0f));
}

// The byte is used directly as the 0..255 alpha, so 102 gives 40% opacity.
juce::Colour alphaByte (juce::Colour c, int byte) noexcept { return c.withAlpha ((juce::uint8) byte); }

juce::ColourGradient vertical (juce::Colour top, float x, float y1, juce::Colour bottom, float y2)
{
    // false makes the gradient linear; both points share x, so the colour varies with y only.
    return { top, x, y1, bottom, x, y2, false };
}

juce::ColourGradient horizontal (juce::Colour left, float x1, float y, juce::Colour right, float x2)
{
    return { left, x1, y, right, x2, y, false };
}

juce::ColourGradient radial (juce::Colour inner, float x1, float y1, juce::Colour outer, float x2, float y2)
{
    // true makes it radial: centred on (x1, y1), with a radius equal to the distance to (x2, y2).
    return { inner, x1, y1, outer, x2, y2, true };
}

// The gradient with extra colour stops (proportion, ARGB).
juce::ColourGradient withStops (juce::ColourGradient gradient, std::initializer_list<std::pair<double, juce::uint32>> stops)
{
    // Each proportion is a position from 0 at the first point to 1 at the second.
    for (const auto& [proportion, argb] : stops)
        gradient.addColour (proportion, juce::Colour (argb));
    return gradient;
}

juce::Path roundedRect (Rect r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

void fillRounded (juce::Graphics& g, Rect r, float corner, juce::Colour c)
{
    g.setColour (c);
    g.fillRoundedRectangle (r, corner);
}

void fillRounded (juce::Graphics& g, Rect r, float corner, const juce::ColourGradient& gradient)
{
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (r, corner);
}

void fillEllipse (juce::Graphics& g, Rect r, const juce::ColourGradient& gradient)
{
    g.setGradientFill (gradient);
    g.fillEllipse (r);
}

void fillEllipse (juce::Graphics& g, Rect r, juce::Colour c)
{
    g.setColour (c);
    g.fillEllipse (r);
}

// Negative sizes from shrinking or subtracting arithmetic clamp to 0, so no fill gets an inverted
// rectangle.
Rect nonNegative (float x, float y, float w, float h) { return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) }; }

// Mitered joins and butt caps, so open strokes end flush with their path's end points.
const juce::PathStrokeType miteredButt (float width) { return { width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt }; }
} // namespace

//==============================================================================
bool cabPanelImageIsStale (const juce::Image& image, float viewWidth) noexcept
{
    // Only the width is compared, rounded the same way renderCabPanelImage rounds it: a 992 px
    // view needs a 1984 px image.
    return ! image.isValid() || image.getWidth() != juce::roundToInt (2.0f * viewWidth);
}

void renderCabPanelImage (juce::Image& image, float viewWidth, float viewHeight)
{
    // Written as negated comparisons so that NaN sizes also take the empty-image branch.
    if (! (viewWidth > 0.0f) || ! (viewHeight > 0.0f))
    {
        image = {};
        return;
    }

    // The true argument clears the image to transparent, so areas the art misses stay see-through;
    // 992 x 576 gives a 1984 x 1152 image.
    image = juce::Image (juce::Image::ARGB, juce::roundToInt (2.0f * viewWidth), juce::roundToInt (2.0f * viewHeight), true,
                         juce::SoftwareImageType());
    juce::Graphics g (image);
    // With the scale of 2, all later drawing uses design-size coordinates.
    g.addTransform (juce::AffineTransform::scale (2.0f));

    // The art sits at the fixed design rectangle whatever the view size; the view size only sets
    // the image size. Here right is 944 and bottom is 544.
    const auto card = cabPanelDesignArea;
    const float left = card.getX(), top = card.getY(), width = card.getWidth(), height = card.getHeight();
    const float right = card.getRight(), bottom = card.getBottom();

    // Shadow under the card (the path itself is not filled).
    juce::DropShadow (alpha (black, 0.8f), 16, { 4, 8 }).drawForPath (g, roundedRect ({ left + 10.0f, bottom - 20.0f, width - 20.0f, 24.0f }, 12.0f));

    // Feet.
    fillRounded (g, { left + 62.0f, bottom - 6.0f, 60.0f, 14.0f }, 3.0f, juce::Colour (0xFF0C0906));
    // Mirrors the first foot about the axis: the feet span 106..166 and 822..882, each 388 px from
    // 494.
    fillRounded (g, { right - 122.0f, bottom - 6.0f, 60.0f, 14.0f }, 3.0f, juce::Colour (0xFF0C0906));

    // The card.
    const auto cardPath = roundedRect (card, 22.0f);
    {
        // The stop at 0.55 falls at y = 236 + 0.55 * 308, about 405.
        const auto gradient = withStops (vertical (juce::Colour (0xFFFF8FBC), panel::axisX, top, juce::Colour (0xFFD94782), bottom),
            { { 0.55, 0xFFF4679D } });
        g.setGradientFill (gradient);
        g.fillPath (cardPath);
    }

    {
        // The saved state restores the clip at the end of this block, so the rim and everything
        // after it are not clipped to the card.
        juce::Graphics::ScopedSaveState clipped (g);
        // Clipping to the rounded card lets the rectangular fills below reach the edges without
        // spilling past the 22 px corners.
        g.reduceClipRegion (cardPath);

        g.setColour (juce::Colour (0xFFFBF3F6));
        // The light band runs from 474 down to the card bottom at 544, 70 px tall.
        g.fillRect (nonNegative (left, panel::lightBandTop, width, bottom - panel::lightBandTop));
        // The strip is centred on the band's top edge, spanning 471.5..476.5.
        drawMetalCap (g, { left, panel::lightBandTop - 2.5f, width, 5.0f });

        // A 50 px darkening on the left edge; the right edge below gets a wider, stronger one over
        // 60 px.
        g.setGradientFill (horizontal (alpha (black, 0.14f), left, top, black.withAlpha ((juce::uint8) 0), left + 50.0f));
        g.fillRect (Rect (left, top, 50.0f, height));
        g.setGradientFill (horizontal (black.withAlpha ((juce::uint8) 0), right - 60.0f, top, alpha (black, 0.19f), right));
        g.fillRect (Rect (right - 60.0f, top, 60.0f, height));

        // Drawn after the side shading and before the bottom fade, so the fade also darkens the
        // texture's wash.
        drawPanelTexture (g, card);

        // Darkens the last 12 px, 532..544, toward alpha 31.
        g.setGradientFill (vertical (black.withAlpha ((juce::uint8) 0), left, bottom - 12.0f, alphaByte (black, 31), bottom));
        g.fillRect (Rect (left, bottom - 12.0f, width, 12.0f));
    }

    // Rim line.
    g.setColour (alphaByte (white, 102));
    // The 0.8 px stroke is centred on its path, so shrinking by 0.8 keeps the whole line inside
    // the card edge.
    g.drawRoundedRectangle (card.reduced (0.8f), 22.0f, 0.8f);

    // Fader slots, and the ticks in the ten gaps between them.
    for (int i = 0; i < panel::numFaders; ++i)
    {
        // faderColumnX gives 494 + (i - 5) * 77: 109 for i = 0 and 879 for i = 10.
        const float c = panel::faderColumnX (i);
        // A wider, 200 px groove behind the 198 px track, starting 0.2 px higher.
        fillRounded (g, { c - 2.6f, panel::faderTopY - 0.2f, 6.4f, 200.0f }, 2.4f, juce::Colour (0x8CFFC3DA));
        // The gradient ends 30 px below the top, and the rest of the track takes its end colour.
        fillRounded (g, { c - 2.0f, panel::faderTopY, 4.0f, panel::faderTravel }, 2.0f,
                     vertical (juce::Colour (0xFF3A1226), c, panel::faderTopY, juce::Colour (0xFF14060D), panel::faderTopY + 30.0f));
        // A small rounded cap across the top of the track.
        fillRounded (g, { c - 2.6f, panel::faderTopY - 1.5f, 5.2f, 3.0f }, 1.5f, juce::Colour (0xFF3A1226));

        // Eleven columns leave ten gaps. Each tick spans c + 29 to c + 49, centred 39 px right of
        // the column, and the five ticks sit at 264.2, 311.45, 358.7, 405.95 and 453.2.
        if (i < panel::numFaders - 1)
            for (int j = 0; j < 5; ++j)
                fillRounded (g, { c + 29.0f, 264.2f + 47.25f * (float) j, 20.0f, 1.6f }, 0.8f, juce::Colour (0xFFB04A76));
    }

    // The bar is 70 px in from each card edge: x from 114 to 874, y 518.4..526.4.
    drawMetalPill (g, { left + 70.0f, 518.4f, width - 140.0f, 8.0f });
    // Drawn after the slots and the pill, so the rim covers the card edge above everything inside
    // it.
    drawMetalPanel (g, card);

    // Section captions beside the LEDs.
    g.setColour (juce::Colour (0xFFBCBEBC));
    g.setFont (ThemeFonts::jostBlack (19.0f));
    // The box starts at the LED's right edge, 147 + 21.5 = 168.5, and its 192..216 span is centred
    // on leverY 204.
    g.drawText ("EQ", Rect (panel::eqLedX + panel::ledHalfSize, 192.0f, 80.0f, 24.0f), juce::Justification::centredLeft, false);
    // The box ends at the LED's left edge, 841 - 21.5 = 819.5, and the text is right-aligned
    // against it.
    g.drawText ("UNMUD", Rect (panel::unmudLedX - panel::ledHalfSize - 120.0f, 192.0f, 120.0f, 24.0f), juce::Justification::centredRight,
                false);
}

//==============================================================================
void drawMetalCap (juce::Graphics& g, Rect r)
{
    // Half the height as corner radius gives fully round ends.
    const float corner = r.getHeight() / 2.0f;
    const auto gradient = withStops (vertical (juce::Colour (0xFFF4F6F8), r.getX(), r.getY(), juce::Colour (0xFF8C9198), r.getBottom()),
        { { 0.35, 0xFFFFFFFF }, { 0.55, 0xFF5B6067 }, { 0.8, 0xFFC9CDD2 } });
    // The stop list packs four bands into the strip's few pixels for a rolled-metal shading.
    fillRounded (g, r, corner, gradient);

    g.setColour (alphaByte (black, 89));
    g.drawRoundedRectangle (r, corner, 0.6f);
}

void drawMetalPill (juce::Graphics& g, Rect r)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float corner = h / 2.0f;
    const auto p = roundedRect (r, corner);

    // The shadow is drawn first, so the body painted afterwards covers its inner part.
    juce::DropShadow (alphaByte (black, 153), 6, { 2, 4 }).drawForPath (g, p);
    // A plain fill 1.6 px lower than the body, showing as a dark lip along the bottom.
    fillRounded (g, { x, y + 1.6f, w, h }, corner, juce::Colour (0xFF1C1F23));

    const auto body = withStops (vertical (white, x, y, juce::Colour (0xFF3E434A), y + h),
                                 { { 0.14, 0xFFE6EBF0 }, { 0.30, 0xFFFFFFFF }, { 0.46, 0xFF9BA2AA },
                                   { 0.56, 0xFF2A2E33 }, { 0.72, 0xFF5E656D }, { 0.88, 0xFFA0A8B0 } });
    g.setGradientFill (body);
    g.fillPath (p);

    // A 14 px highlight on the left end; the right end below gets a fainter one.
    g.setGradientFill (horizontal (alpha (white, 0.55f), x, y, alpha (white, 0.0f), x + 14.0f));
    g.fillPath (p);
    g.setGradientFill (horizontal (alpha (white, 0.12f), x + w, y, alpha (white, 0.0f), x + w - 14.0f));
    g.fillPath (p);

    g.setColour (alphaByte (white, 217));
    // Inset by the corner radius, so the highlight line stays on the straight part of the top
    // edge.
    g.drawLine (x + corner, y + 0.9f, x + w - corner, y + 0.9f, 0.7f);

    g.setColour (alphaByte (black, 140));
    g.drawRoundedRectangle (r, corner, 0.6f);
}

void drawPanelTexture (juce::Graphics& g, Rect area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Speckles fill from the area top down to the band top: for the card, 236..474, 238 px. An
    // area that starts below the band gets zero height.
    const auto speckles = nonNegative (x, std::min (y, panel::lightBandTop), w, panel::lightBandTop - y);
    drawSpeckleDots (g, speckles, white, 2600, 0.8f, 2827);
    // A second seed gives a different pattern from the first pass; the two passes draw 3300 dots
    // in all.
    drawSpeckleDots (g, speckles, juce::Colour (0xFFFFC1DC), 700, 0.7f, 2828);

    // A diagonal wash from transparent at the band's top left to partly opaque at the area's
    // bottom right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00C9B6FF), x, panel::lightBandTop, juce::Colour (0x47C9B6FF), x + w, y + h, false));
    // Starts 3 px below the band top, just under the metal strip that ends at 476.5.
    g.fillRect (nonNegative (x, panel::lightBandTop + 3.0f, w, y + h - (panel::lightBandTop + 3.0f)));

    g.setGradientFill (vertical (alphaByte (white, 56), x, y, alphaByte (white, 0), y + 90.0f));
    // Fills the whole area, but the gradient is transparent beyond 90 px from the top.
    g.fillRect (area);
}

void drawSpeckleDots (juce::Graphics& g, Rect r, juce::Colour colour, int count, float alphaScale, int seed)
{
    if (count <= 0)
        return;

    // A new generator with the given seed on each call, so the same arguments always give the same
    // dots.
    juce::Random random (seed);
    for (int i = 0; i < count; ++i)
    {
        // The order of the draws fixes the picture.
        const float size = 0.5f + 1.1f * random.nextFloat();
        // Dots are 0.5..1.6 px. Their alpha uses the product of two uniforms, which favours faint
        // dots: with f2 = f3 = 0.5 and alphaScale 0.8, alpha is (0.2 + 0.8 * 0.25) * 0.8 = 0.32.
        const float f2 = random.nextFloat();
        const float f3 = random.nextFloat();
        const float dotAlpha = (0.2f + 0.8f * f2 * f3) * alphaScale;
        const float dotY = r.getY() + random.nextFloat() * r.getHeight();
        // Positions are top-left corners, so a dot can overhang r's right or bottom edge by up to
        // its size.
        const float dotX = r.getX() + random.nextFloat() * r.getWidth();
        fillEllipse (g, { dotX, dotY, size, size }, alpha (colour, dotAlpha));
    }
}

void drawMetalPanel (juce::Graphics& g, Rect r)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Inset by 1.6 px on each side with a 21 px corner, so the ring follows just inside the card's
    // 22 px rounded edge.
    const auto p = roundedRect (nonNegative (x + 1.6f, y + 1.6f, w - 3.2f, h - 3.2f), 21.0f);

    juce::Path ring;
    // The 2 px outline becomes a fillable path, so the gradients below can shade the ring itself.
    miteredButt (2.0f).createStrokedPath (ring, p);

    g.setColour (alphaByte (black, 115));
    // A wider dark stroke, shifted 1 px down, drawn first as a shadow under the ring.
    g.strokePath (p, miteredButt (3.2f), juce::AffineTransform::translation (0.0f, 1.0f));

    // Skipping a zero or negative height keeps the stop lambda from dividing by zero.
    if (h > 0.0f)
    {
        auto body = vertical (white, x, y, juce::Colour (0xFF6E767F), y + h);
        // Turns a distance in px from the top into a clamped proportion. With h = 308, 8 px gives
        // 0.026 and 30 px gives 0.097, and the third stop sits at 0.903, 30 px from the bottom.
        auto stop = [h] (float px) { return (double) juce::jlimit (0.0f, 1.0f, px / h); };
        body.addColour (stop (8.0f), juce::Colour (0xFFF2F5F8));
        body.addColour (stop (30.0f), juce::Colour (0xFFC9D0D7));
        body.addColour (1.0 - stop (30.0f), juce::Colour (0xFF9AA2AA));
        g.setGradientFill (body);
        g.fillPath (ring);
    }

    // A highlight across the left 28 px and a shade across the right 28 px, both over the ring.
    g.setGradientFill (horizontal (alphaByte (white, 115), x, y, alphaByte (white, 0), x + 28.0f));
    g.fillPath (ring);
    g.setGradientFill (horizontal (alphaByte (black, 0), x + w - 28.0f, y, alphaByte (black, 102), x + w));
    g.fillPath (ring);

    // The clip is restored when the function returns.
    juce::Graphics::ScopedSaveState clipped (g);
    // Excludes the right 28 px, where the ring is shaded. The rectangle is rounded to whole pixels
    // for the clip.
    g.reduceClipRegion (nonNegative (x, y, w - 28.0f, h).toNearestInt());
    g.setGradientFill (vertical (alphaByte (white, 140), x, y, alphaByte (white, 0), y + h / 2.0f));
    // A hairline raised 0.5 px that fades out by half the height, as a top-edge gleam.
    g.strokePath (p, miteredButt (0.6f), juce::AffineTransform::translation (0.0f, -0.5f));
}

//==============================================================================
// With a pixel to spare for anti-aliasing.
juce::Rectangle<float> ledArea (float cx, float cy) noexcept { return { cx - 38.0f, cy - 38.0f, 76.0f, 76.0f }; }
// Extends further right and down, where the lever's shadows fall: x from cx - 18 to cx + 22, y
// from cy - 24 to cy + 26.
juce::Rectangle<float> toggleLeverArea (float cx, float cy) noexcept { return { cx - 18.0f, cy - 24.0f, 40.0f, 50.0f }; }
// 76 px covers the 72 px halo ellipse with margin; 43 px covers its 36 px height plus the pill's
// drop shadow.
juce::Rectangle<float> bandPillArea (float cx, float cy) noexcept { return { cx - 38.0f, cy - 21.0f, 76.0f, 43.0f }; }

namespace
{
bool outsideClip (const juce::Graphics& g, juce::Rectangle<float> area)
{
    // The integer container rounds outwards, so a partly covered pixel still counts as inside the
    // clip.
    return ! g.clipRegionIntersects (area.getSmallestIntegerContainer());
}
} // namespace

void drawLed (juce::Graphics& g, float cx, float cy, juce::Colour off, juce::Colour on, float brightness, float glow)
{
    // An LED outside the repaint region costs only this one test.
    if (outsideClip (g, ledArea (cx, cy)))
        return;
    const float b = juce::jlimit (0.0f, 1.0f, std::isfinite (brightness) ? brightness : 0.0f);
    // Glow may exceed 1 up to 1.3; NaN and infinite values are treated as no glow.
    glow = std::isfinite (glow) ? juce::jlimit (0.0f, 1.3f, glow) : 0.0f;

    auto drawLedGlow = [&] (float radius, float strength)
    {
        // Each halo's centre alpha is its strength times glow: with glow 1, the 36 px halo starts
        // at 0.16.
        const float a = std::min (strength * glow, 1.0f);
        auto gradient = radial (alpha (on, a), cx, cy, alpha (on, 0.0f), cx + radius, cy);
        // A stop at 35% of the radius with 45% of the centre alpha makes the halo fall off fast
        // near the lens.
        gradient.addColour (0.35, alpha (on, 0.45f * a));
        fillEllipse (g, { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius }, gradient);
    };

    if (glow > 0.0f)
    {
        // Largest and faintest first, so each smaller, brighter halo lands on top.
        drawLedGlow (36.0f, 0.16f);
        drawLedGlow (21.0f, 0.38f);
        drawLedGlow (12.0f, 0.55f);
    }

    // The top-left corner of the 15 x 16 lens, which spans cx - 7.5..cx + 7.5 and cy - 8..cy + 8.
    const float x0 = cx - 7.5f, y0 = cy - 8.0f;

    // A dark bezel 1.6 px wider than the lens on each side.
    fillRounded (g, { x0 - 1.6f, y0 - 1.6f, 18.2f, 19.2f }, 4.2f, juce::Colour (0xFF0B0B0C));
    g.setColour (alphaByte (white, 26));
    // Same size as the bezel but 0.6 px lower, so the faint edge shows mostly along the bottom.
    g.drawRoundedRectangle ({ x0 - 1.6f, y0 - 1.0f, 18.2f, 19.2f }, 4.2f, 0.7f);

    // The unlit lens is skipped only at full brightness; its dark rim fades as b rises (b = 0.5
    // gives alpha 0.225).
    if (b < 1.0f)
    {
        fillRounded (g, { x0, y0, 15.0f, 16.0f }, 3.0f, vertical (off.brighter (0.25f), cx, y0, off.darker (0.55f), cy + 8.0f));
        g.setColour (alpha (black, (1.0f - b) * 0.45f));
        g.drawRoundedRectangle ({ x0 + 0.5f, y0 + 0.5f, 14.0f, 15.0f }, 3.0f, 1.0f);
    }

    // The lit lens is painted over the unlit one with alpha b, so the two crossfade: b = 0 shows
    // only the unlit lens and b = 1 only the lit one.
    if (b > 0.0f)
    {
        auto lens = radial (alpha (on.brighter (1.1f), b), cx, cy - 1.0f, alpha (on.darker (0.15f), b), cx + 9.0f, cy + 3.0f);
        lens.addColour (0.45, alpha (on.brighter (0.35f), b));
        fillRounded (g, { x0, y0, 15.0f, 16.0f }, 3.0f, lens);
        g.setColour (alpha (on.brighter (0.5f), 0.35f * b));
        g.drawRoundedRectangle ({ x0 - 0.8f, y0 - 0.8f, 16.6f, 17.6f }, 3.6f, 0.9f);
    }

    // The specular highlight is drawn in every state, on top of both lenses.
    fillRounded (g, { x0 + 2.5f, y0 + 2.0f, 10.0f, 6.0f }, 2.5f, vertical (alphaByte (white, 140), cx - 2.0f, y0 + 2.0f, alphaByte (white, 0), y0 + 7.5f));
    // A small reflection whose alpha rises from 0.18 when unlit to 0.30 when lit.
    fillEllipse (g, { cx + 2.4f, cy + 3.2f, 2.2f, 1.6f }, alpha (white, 0.18f + 0.12f * b));
}

void drawToggleLever (juce::Graphics& g, float cx, float cy, float position)
{
    if (outsideClip (g, toggleLeverArea (cx, cy)))
        return;
    // NaN and infinite positions draw the lever down, as off.
    const float t = juce::jlimit (0.0f, 1.0f, std::isfinite (position) ? position : 0.0f);

    // A soft shadow offset toward the lower right, behind the nut.
    fillEllipse (g, { cx - 16.0f, cy - 15.0f, 36.0f, 36.0f },
                 radial (alphaByte (black, 178), cx + 2.0f, cy + 3.0f, alphaByte (black, 0), cx + 20.0f, cy + 3.0f));

    const Rect nut { cx - 12.0f, cy - 12.0f, 24.0f, 24.0f };
    {
        const auto gradient = withStops (juce::ColourGradient (white, cx - 7.2f, cy - 12.0f, juce::Colour (0xFFB4BBC3), cx + 7.2f, cy + 12.0f, false),
                                         { { 0.14, 0xFFD7E3EE }, { 0.30, 0xFFFFFFFF }, { 0.44, 0xFF8E98A3 }, { 0.50, 0xFF1E2227 },
                                           { 0.60, 0xFF4A4F56 }, { 0.78, 0xFFD3D9DF }, { 0.90, 0xFFD3D9DF } });
        fillEllipse (g, nut, gradient);
    }
    // A rim stroke that runs from light at the top to dark at the bottom.
    g.setGradientFill (vertical (alphaByte (white, 242), cx, cy - 12.0f, alphaByte (black, 191), cy + 12.0f));
    g.drawEllipse (nut, 1.1f);

    {
        const auto gradient = withStops (vertical (juce::Colour (0xFF2A2E33), cx, cy - 9.4f, white, cy + 9.4f),
            { { 0.45, 0xFF7D8590 }, { 0.62, 0xFFE2E7EC } });
        fillEllipse (g, { cx - 9.4f, cy - 9.4f, 18.8f, 18.8f }, gradient);
    }
    fillEllipse (g, { cx - 10.5f, cy - 11.5f, 9.0f, 9.0f }, radial (white, cx - 6.0f, cy - 7.0f, alphaByte (white, 0), cx - 1.5f, cy - 2.5f));
    fillEllipse (g, { cx + 5.5f, cy + 6.0f, 2.6f, 1.8f }, alphaByte (white, 38));
    // The dark 13 px hole that the shaft rises from.
    fillEllipse (g, { cx - 6.5f, cy - 6.5f, 13.0f, 13.0f }, vertical (juce::Colour (0xFF020202), cx, cy - 6.5f, juce::Colour (0xFF34363A), cy + 6.5f));

    // The lever: its tip swings from 17 px below the pivot (off) to 17 px
    // above (on); the ball looks largest halfway, seen end-on.
    const float u = 1.0f - 2.0f * t;
    // u runs from 1 at t = 0 to -1 at t = 1: off puts the tip at cy + 17, on at cy - 17, and
    // halfway at the pivot.
    const float tipY = cy + 17.0f * u;
    // The ball radius is 3.4 at either end and 5.0 at t = 0.5.
    const float R = 3.4f + 1.6f * (1.0f - std::abs (u));

    {
        juce::Path shadow;
        shadow.startNewSubPath (cx + 1.5f, cy + 1.5f);
        // When the lever points down or sits halfway (u >= 0), the shadow reaches 2 px further
        // down.
        shadow.lineTo (cx + 3.5f, tipY + 2.5f + (u >= 0.0f ? 2.0f : 0.0f));
        g.setColour (alphaByte (black, 102));
        g.strokePath (shadow, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    {
        juce::Path shaft;
        shaft.startNewSubPath (cx - 3.2f, cy);
        // A tapered shaft, 6.4 px wide at the pivot and 4 px at the tip.
        shaft.lineTo (cx - 2.0f, tipY);
        shaft.lineTo (cx + 2.0f, tipY);
        shaft.lineTo (cx + 3.2f, cy);
        shaft.closeSubPath();
        const auto gradient = withStops (horizontal (juce::Colour (0xFF34383E), cx - 3.2f, cy, juce::Colour (0xFF8E96A0), cx + 3.2f),
            { { 0.18, 0xFFFFFFFF }, { 0.32, 0xFFF1F4F7 }, { 0.50, 0xFF7F8790 }, { 0.68, 0xFF262A2F } });
        g.setGradientFill (gradient);
        g.fillPath (shaft);
        g.setColour (alphaByte (black, 115));
        g.strokePath (shaft, juce::PathStrokeType (0.6f));
    }

    {
        const auto gradient = withStops (juce::ColourGradient (white, cx - 3.6f, cy - 3.6f, juce::Colour (0xFF3A3D43), cx + 3.6f, cy + 3.6f, false),
            { { 0.5, 0xFFB4BBC3 } });
        // A pivot cap over the shaft's base, drawn before the ball so the ball covers the shaft's
        // tip end.
        fillEllipse (g, { cx - 3.6f, cy - 3.6f, 7.2f, 7.2f }, gradient);
    }

    const Rect ball { cx - R, tipY - R, 2.0f * R, 2.0f * R };
    {
        const auto gradient = withStops (radial (white, cx - 0.35f * R, tipY - 0.55f * R, juce::Colour (0xFF2A2D32), cx + 0.55f * R, tipY + 0.8f * R),
            { { 0.4, 0xFFDDE3E9 }, { 0.62, 0xFF6E767F } });
        fillEllipse (g, ball, gradient);
    }
    // A faint glow on the lower part of the ball, as reflected light.
    fillEllipse (g, { cx - 0.75f * R, tipY + 0.25f * R, 1.5f * R, 0.7f * R }, vertical (alphaByte (white, 0), cx, tipY, alphaByte (white, 38), tipY + R));
    g.setColour (alphaByte (black, 153));
    g.drawEllipse (ball, 0.7f);
    // A small white specular spot near the ball's top left, scaled with R.
    fillEllipse (g, { cx - 0.58f * R, tipY - 0.66f * R, 0.6f * R, 0.48f * R }, white);
}

//==============================================================================
void drawCardShadow (juce::Graphics& g, Rect r)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // Four layers, each s px wider on both sides: i = 0 has alpha 0.16 and i = 3 has 0.07. The
    // vertical offset makes each layer reach 0.6 px further above the rectangle than below it.
    for (int i = 0; i < 4; ++i)
    {
        const float s = (float) (i + 1);
        fillRounded (g, nonNegative (x - s, y - 0.8f * s - 0.3f, w + 2.0f * s, h + 1.6f * s), s + 1.2f, alpha (black, 0.16f - 0.03f * (float) i));
    }

    // Two tighter, darker rings close around the rectangle.
    fillRounded (g, nonNegative (x - 1.8f, y - 1.5f, w + 3.6f, h + 3.0f), 2.2f, alphaByte (black, 76));
    fillRounded (g, nonNegative (x - 1.0f, y - 0.8f, w + 2.0f, h + 1.6f), 1.6f, alphaByte (black, 89));
    fillRounded (g, nonNegative (x + 1.0f, y + h + 1.6f, w - 2.0f, 0.7f), 0.35f, alphaByte (white, 217));
}

void drawSoftGlow (juce::Graphics& g, Rect r, juce::Colour colour, float amount, float spread)
{
    // Outermost layer first. grow = k * spread / 6, so k = 6 reaches the full spread.
    for (int k = 6; k >= 1; --k)
    {
        const float grow = (float) k * spread / 6.0f;
        // Alpha is (1 - (k - 1) / 6)^1.6 times amount: about 0.057 * amount for k = 6, and amount
        // for k = 1. The centre area accumulates all six layers.
        const float layerAlpha = std::pow (1.0f - (float) (k - 1) / 6.0f, 1.6f) * amount;
        const auto layer = nonNegative (r.getX() - grow, r.getY() - grow, r.getWidth() + 2.0f * grow, r.getHeight() + 2.0f * grow);
        // A corner of half the shorter side makes each layer a pill.
        fillRounded (g, layer, std::min (layer.getWidth(), layer.getHeight()) / 2.0f, alpha (colour, layerAlpha));
    }
}

void drawBandPill (juce::Graphics& g, float cx, float cy, juce::Colour c, float dim, float glow, float outline)
{
    if (outsideClip (g, bandPillArea (cx, cy)))
        return;
    // Half-pixel snapping: cx = 100.3 gives round(200.6) / 2 = 100.5, so L = 79.
    cx = std::round (2.0f * cx) / 2.0f;
    cy = std::round (2.0f * cy) / 2.0f;
    const float L = cx - 21.5f, T = cy - 10.5f;
    const auto outer = roundedRect ({ L, T, 43.0f, 21.0f }, 7.0f);
    const auto inner = roundedRect ({ L + 1.0f, T + 1.0f, 41.0f, 19.0f }, 6.0f);

    if (glow > 0.0f)
    {
        // The gradient is a circle of radius 36, but the ellipse is only 36 tall, so the halo is
        // cut off 18 px above and below the centre.
        auto halo = radial (alpha (c, 0.4f * glow), cx, cy, alpha (c, 0.0f), cx + 36.0f, cy);
        halo.addColour (0.4, alpha (c, 0.15f * glow));
        fillEllipse (g, { cx - 36.0f, cy - 18.0f, 72.0f, 36.0f }, halo);
    }

    // The shadow comes from the outer shape and is drawn before that shape is filled.
    juce::DropShadow (alphaByte (black, 140), 5, { 2, 3 }).drawForPath (g, outer);
    g.setColour (juce::Colour (0xFF9AA2AA));
    // The inner face covers all of this fill except a 1 px border, which is left as the metal rim.
    g.fillPath (outer);

    {
        const auto face = withStops (vertical (white, cx, T + 1.0f, juce::Colour (0xFFDCD3EA), T + 20.0f),
            { { 0.4, 0xFFF6E8F2 }, { 0.7, 0xFFE4F1F7 } });
        g.setGradientFill (face);
        g.fillPath (inner);
    }

    if (outline > 0.0f)
    {
        // The outline value is used as the ring's alpha, clamped to 0..1.
        g.setColour (alpha (white, outline));
        g.drawRoundedRectangle ({ L + 1.5f, T + 1.5f, 40.0f, 18.0f }, 5.5f, 1.0f);
    }

    juce::Graphics::ScopedSaveState clipped (g);
    // The highlight, sparkles, slot and glow are all clipped to the inner face; the saved state
    // restores the clip when the function returns.
    g.reduceClipRegion (inner);

    fillRounded (g, { L + 2.5f, T + 1.5f, 38.0f, 6.0f }, 5.0f, vertical (alphaByte (white, 153), cx, T + 1.5f, alphaByte (white, 0), T + 7.5f));

    // The same sparkle pattern on every pill, relative to its own position.
    static const juce::Colour sparkleColours[] { juce::Colour (0xFFF06AA0), juce::Colour (0xFFB79CFF), juce::Colour (0xFF8C96A4), white };
    juce::Random random (40513);
    for (int i = 0; i < 46; ++i)
    {
        const float size = 0.5f + 0.8f * random.nextFloat();
        const auto colour = sparkleColours[random.nextInt (4)];
        const float sparkleAlpha = 0.25f + 0.4f * random.nextFloat();
        const float sy = T + 2.0f + random.nextFloat() * (17.0f - size);
        // The bounds keep each sparkle at least 2 px inside the face's edges: sy runs from T + 2
        // to T + 19 - size.
        const float sx = L + 2.0f + random.nextFloat() * (39.0f - size);
        fillEllipse (g, { sx, sy, size, size }, alpha (colour, sparkleAlpha));
    }

    const Rect slot { cx - 14.5f, cy - 0.9f, 29.0f, 1.8f };
    // The slot's shadow is drawn first; the dim and glow fills cover the slot itself.
    drawCardShadow (g, slot);

    // dim acts as the alpha of the grey fill over the slot.
    if (dim > 0.0f)
        fillRounded (g, slot, 0.9f, alpha (juce::Colour (0xFF3A3A3A), dim));

    // Glow layers, in order: a radial wash over the face, a soft spread around the slot, a
    // brightened slot fill and a white centre line.
    if (glow > 0.0f)
    {
        g.setGradientFill (radial (alpha (c, 0.45f * glow), cx, cy, alpha (c, 0.0f), cx + 22.0f, cy));
        g.fillPath (inner);
        drawSoftGlow (g, slot, c, 0.25f * glow, 5.0f);
        fillRounded (g, slot, 0.9f, alpha (c.brighter (0.65f), glow));
        fillRounded (g, { cx - 11.5f, cy - 0.4f, 23.0f, 0.8f }, 0.4f, alpha (white, 0.6f * glow));
    }
}
} // namespace tlo
