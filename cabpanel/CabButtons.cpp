/*
 * Paints the cab panel's button tiles. Each button fills a rounded tile whose colour comes from
 * the hover-fade registry, then draws an icon or text on it. An icon button keeps the time of its
 * last click, and each paint while that time is set overlays a white flash whose strength comes
 * from the elapsed milliseconds. The flash therefore advances only when something repaints the
 * button. A parameter tile reads its parameter's raw value at paint time to choose its text and
 * colour.
 */
#include "CabButtons.h"

#include "CabPanelLookAndFeels.h"
#include "HoverFadeRegistry.h"

#include "engine/MillisecondCounter.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiClock.h"
#include "uikit/UiPalette.h"

namespace tlo
{
namespace
{
constexpr float tileCornerRadius = 12.0f;

void paintTile (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    // The tile stays lit while pressed as well as while hovered; while pressed, the pressed colour
    // replaces the faded one.
    const float hover = getHoverFade (button, highlighted || down);
    g.setColour (down ? cabPressedTileColour() : cabTileColour (hover));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), tileCornerRadius);
}

// The shuffle glyph: two arrows crossing on their way to the right, in a box
// of 91 x 100 units. Its visual centre is where the arrows cross.
constexpr float randoGlyphCentreX = 41.0f;

const juce::Path& randoGlyph()
{
    // Built once, on first use, so every paint reuses the same path.
    static const juce::Path glyph = []
    {
        juce::Path path;
        const auto stems = juce::Drawable::parseSVGPath ("M0 22 H24 L58 78 H70 M0 78 H24 L58 22 H70");
        // Stroking turns the stem lines into outlines, so the stems and the arrowheads fill
        // together with one fillPath.
        juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (path, stems);
        path.addPath (juce::Drawable::parseSVGPath ("M68 0 L91 22 L68 44 Z M68 56 L91 78 L68 100 Z"));
        return path;
    }();
    return glyph;
}
} // namespace

//==============================================================================
CabIconButton::CabIconButton (int iconIndex)
    : juce::Button (iconIndex == align ? "ALIGN" : "RANDO"), icon (iconIndex)
{
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
    registerHoverFade (*this, false);
}

CabIconButton::~CabIconButton() = default;

void CabIconButton::flashClick()
{
    lastClickTime = Kestrix::ui::Clock::millisecondCounter();
    repaint();
}

void CabIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintTile (g, *this, highlighted, down);

    const auto bounds = getLocalBounds().toFloat();
    // A 20 x 20 icon box centred in the tile; in a 40 x 40 tile it spans 10..30 on both axes.
    const juce::Rectangle<float> box ((bounds.getWidth() - 20.0f) / 2.0f, (bounds.getHeight() - 20.0f) / 2.0f, 20.0f, 20.0f);
    g.setColour (juce::Colours::white);
    if (icon == align)
        drawAlignIcon (g, box);
    else
        drawRandoIcon (g, box);

    if (! lastClickTime.has_value())
        return;

    const auto e = (float) Kestrix::rt::millisecondsSince (*lastClickTime, Kestrix::ui::Clock::millisecondCounter());
    // The envelope rises linearly to 1 over the first 60 ms, then falls linearly to 0 at 320 ms;
    // at e = 190 it is 1 - 130/260 = 0.5.
    const float envelope = e < 60.0f ? e / 60.0f : 1.0f - (e - 60.0f) / 260.0f;
    // Once the flash is over the click time is cleared; this last paint passes an envelope of 0 or
    // less, which fillClickFlash clamps to a fully transparent fill.
    if (e >= 320.0f)
        lastClickTime.reset();
    fillClickFlash (g, bounds, envelope);
}

void CabIconButton::drawAlignIcon (juce::Graphics& g, juce::Rectangle<float> box)
{
    // Draws nothing when no part of the button is visible.
    if (g.getClipBounds().isEmpty())
        return;

    // Maps fractions of the box to points, so the icon scales with whatever box it is given.
    auto at = [&box] (float fx, float fy) { return juce::Point<float> (box.getX() + fx * box.getWidth(), box.getY() + fy * box.getHeight()); };

    const auto top = at (0.5f, 0.06f), bottom = at (0.5f, 0.94f);
    g.drawLine (top.x, top.y, bottom.x, bottom.y, 1.8f);

    juce::Path arrows;
    arrows.addTriangle (at (0.06f, 0.32f), at (0.06f, 0.68f), at (0.36f, 0.5f));
    arrows.addTriangle (at (0.94f, 0.32f), at (0.94f, 0.68f), at (0.64f, 0.5f));
    g.fillPath (arrows);
}

void CabIconButton::drawRandoIcon (juce::Graphics& g, juce::Rectangle<float> box)
{
    const auto& glyph = randoGlyph();
    if (g.getClipBounds().isEmpty() || glyph.isEmpty())
        return;

    const auto area = glyph.getBounds();
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // Scales by height so the glyph fills 97 % of the box height, with its width following in
    // proportion.
    const float scale = box.getHeight() * 0.97f / area.getHeight();
    // Moves the arrows' crossing point (randoGlyphCentreX, and the glyph's vertical centre) to the
    // origin, scales around it, then places it on the box centre. The icon is centred by that
    // point, not by its bounds.
    g.fillPath (glyph, juce::AffineTransform::translation (-randoGlyphCentreX, -area.getCentreY())
                           .scaled (scale)
                           .translated (box.getCentreX(), box.getCentreY()));
}

//==============================================================================
ParameterTileButton::ParameterTileButton (juce::AudioProcessorValueTreeState& store, const juce::String& id)
    : parameters (&store), parameterId (id)
{
    // No button text: each subclass draws its own label in paintButton.
    setButtonText ({});
    // Clicks toggle the button's state, but painting reads the parameter, not the toggle state.
    setClickingTogglesState (true);
    registerHoverFade (*this, false);
}

ParameterTileButton::~ParameterTileButton() = default;

bool ParameterTileButton::isParameterOn() const
{
    const auto* value = parameters->getRawParameterValue (parameterId);
    // A parameter that is not found reads as off.
    return value != nullptr && value->load() > 0.5f;
}

void ParameterTileButton::paintTileWithText (juce::Graphics& g, bool highlighted, bool down, const juce::String& text,
                                             juce::Colour colour)
{
    paintTile (g, *this, highlighted, down);
    g.setFont (ThemeFonts::medium (18.0f));
    g.setColour (colour);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void OnOffButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (isParameterOn())
        paintTileWithText (g, highlighted, down, "ON", juce::Colours::white);
    else
        paintTileWithText (g, highlighted, down, "OFF", juce::Colour (UiPalette::signalRed));
}

void PhaseFlipButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintTileWithText (g, highlighted, down, "PH", isParameterOn() ? juce::Colour (UiPalette::signalRed) : juce::Colours::white);
}
} // namespace tlo
