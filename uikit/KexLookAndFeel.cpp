/*
 * Provides the plug-in's look-and-feels. A global one maps fonts to the theme's typefaces, and a
 * dialog one draws the text field and leaves out window chrome. A knob one draws rotary sliders
 * from embedded images, and a tooltip one sizes and draws tips from a single text layout.
 * ScopedGlobalLookAndFeel counts its live instances in one shared record: the first installs the
 * global look-and-feel as the framework default, and the last puts the previous default back.
 */
#include "KexLookAndFeel.h"

#include "ThemeFonts.h"
#include "UiPalette.h"
#include "content/EmbeddedResources.h"

#include <cmath>
#include <memory>

namespace
{
// Returns the theme typeface that matches the font, or otherwise the theme's medium face.
juce::Typeface::Ptr themeTypefaceFor (const juce::Font& font)
{
    if (auto typeface = ThemeFonts::typefaceForFont (font))
        return typeface;
    return ThemeFonts::montserratMediumTypeface();
}
} // namespace

juce::Typeface::Ptr KexGlobalLNF::getTypefaceForFont (const juce::Font& font)
{
    if (auto typeface = themeTypefaceFor (font))
        return typeface;
    // Only when the embedded fonts could not be parsed at all.
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void KexDialogLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 12.0f);
}

void KexDialogLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The outline shows only while the editor or one of its children has keyboard focus.
    if (! editor.hasKeyboardFocus (true))
        return;

    juce::Path outline;
    // The half-pixel inset puts the stroke's centre line on pixel centres.
    outline.addRoundedRectangle (0.5f, 0.5f, static_cast<float> (width - 1), static_cast<float> (height - 1), 12.0f);
    g.setColour (juce::Colour (0xFFFFFFFFu));
    g.strokePath (outline, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Draws nothing, so windows using this look-and-feel get no border.
void KexDialogLookAndFeel::drawResizableWindowBorder (juce::Graphics&, int, int, const juce::BorderSize<int>&,
                                                      juce::ResizableWindow&)
{
}

void KexDialogLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int, int, int, int,
                                                       const juce::Image*, bool)
{
}

//==============================================================================
PhatLookAndFeel::PhatLookAndFeel()
{
    ThemeFonts::preloadTypefaces();

    static constexpr std::pair<const char*, const char*> images[] = {
        { "blue", "PHAT_KNOB_BLUE_png" },   { "green", "PHAT_KNOB_GREEN_png" }, { "yellow", "PHAT_KNOB_YELLOW_png" },
        { "pink", "PHAT_KNOB_PINK_png" },   { "black", "PHAT_KNOB_BLACK_png" }, { "white", "PHAT_Knob_White_png" },
    };
    // Each knob colour name maps to its image. A missing resource stores an empty image, which
    // drawRotarySlider treats as having no image.
    for (const auto& [type, resourceName] : images)
    {
        const auto blob = resources::named (resourceName);
        knobImages[type] = blob ? juce::ImageCache::getFromMemory (blob.data, blob.size) : juce::Image();
    }
}

juce::Typeface::Ptr PhatLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    ThemeFonts::preloadTypefaces();
    if (auto typeface = themeTypefaceFor (font))
        return typeface;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void PhatLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
{
    // The slider picks its image through the knob_type property. An unknown name or an empty image
    // falls back to the framework's own knob.
    const auto found = knobImages.find (slider.getProperties()["knob_type"].toString());
    if (found == knobImages.end() || found->second.getWidth() < 1 || found->second.getHeight() < 1)
    {
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle,
                                                rotaryEndAngle, slider);
        return;
    }

    const auto& image = found->second;
    const auto imageWidth = static_cast<float> (image.getWidth());
    const auto imageHeight = static_cast<float> (image.getHeight());
    const auto sliderWidth = static_cast<float> (slider.getWidth());
    const auto sliderHeight = static_cast<float> (slider.getHeight());

    // The image is rotated about its centre, then scaled and centred using the slider's own size.
    // For example, a 200 x 200 image on a 100 x 80 slider is scaled by 0.4 to 80 x 80 and shifted
    // 10 px right.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto scale = juce::jmin (sliderHeight / imageHeight, sliderWidth / imageWidth);
    const auto transform = juce::AffineTransform::rotation (angle, imageWidth / 2.0f, imageHeight / 2.0f)
                               .scaled (scale)
                               .translated ((sliderWidth - scale * imageWidth) / 2.0f,
                                            (sliderHeight - scale * imageHeight) / 2.0f);
    g.drawImageTransformed (image, transform, false);
}

//==============================================================================
namespace
{
struct GlobalLookAndFeelHolding
{
    // Counts live ScopedGlobalLookAndFeel objects; lookAndFeel and previousDefault are set only
    // while the count is above zero.
    int holders = 0;
    std::unique_ptr<KexGlobalLNF> lookAndFeel;
    // A weak reference: if the previous default is deleted meanwhile, restoring hands null to
    // setDefaultLookAndFeel.
    juce::WeakReference<juce::LookAndFeel> previousDefault;
};

GlobalLookAndFeelHolding& holding()
{
    static GlobalLookAndFeelHolding instance;
    return instance;
}
} // namespace

ScopedGlobalLookAndFeel::ScopedGlobalLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& h = holding();
    // Only the first holder installs. With two editors open the count is 2, and the second
    // constructor only counts.
    if (h.holders++ > 0)
        return;

    h.previousDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    h.lookAndFeel = std::make_unique<KexGlobalLNF>();
    juce::LookAndFeel::setDefaultLookAndFeel (h.lookAndFeel.get());
    // Fonts already resolved through the previous default would keep its
    // typefaces.
    juce::Typeface::clearTypefaceCache();
}

ScopedGlobalLookAndFeel::~ScopedGlobalLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& h = holding();
    // Only the last holder restores: closing one of two editors leaves the count at 1 and the
    // look-and-feel in place.
    if (--h.holders > 0)
        return;

    // Someone else may have installed a default of their own meanwhile: leave
    // theirs in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == h.lookAndFeel.get())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (h.previousDefault.get());
        juce::Typeface::clearTypefaceCache();
    }
    h.previousDefault = nullptr;
    // Destroyed even when another default has replaced it, since it is then no longer the default.
    h.lookAndFeel.reset();
}

KexGlobalLNF* ScopedGlobalLookAndFeel::current() noexcept
{
    return holding().lookAndFeel.get();
}

//==============================================================================
namespace
{
juce::TextLayout tooltipLayout (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.append (text, ThemeFonts::medium (KexTooltipLookAndFeel::fontHeight), juce::Colour (UiPalette::text));
    juce::TextLayout layout;
    // Lines are balanced within maxTextWidth, so a long tip wraps into lines of similar length.
    layout.createLayoutWithBalancedLineLengths (s, KexTooltipLookAndFeel::maxTextWidth);
    return layout;
}
} // namespace

juce::Rectangle<int> KexTooltipLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                              juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    const int w = (int) std::ceil (layout.getWidth()) + 2 * paddingX;
    const int h = (int) std::ceil (layout.getHeight()) + 2 * paddingY;
    // The box opens away from the pointer, toward the middle of the area. Right of the centre it
    // ends offsetX left of the pointer, and below the centre it sits offsetY / 2 above it.
    // constrainedWithin then pushes it fully inside parentArea.
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - offsetX - w : screenPos.x + offsetX;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - offsetY / 2 - h : screenPos.y + offsetY;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void KexTooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto box = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (juce::Colour (UiPalette::raisedFill));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colour (UiPalette::hoverFill));
    // A 1 px border, inset by half a pixel so it stays on the filled box.
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.0f);

    const auto layout = tooltipLayout (text);
    // The same text and width as in getTooltipBounds give the same layout, so the text fits the
    // padded box.
    layout.draw (g, box.reduced ((float) paddingX, (float) paddingY).withWidth (layout.getWidth()));
}
