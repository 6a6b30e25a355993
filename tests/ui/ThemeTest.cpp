/*
 * Tests the theme. ThemeFonts supplies embedded typefaces and font makers, and the three
 * look-and-feel classes share its mapping of family names to those typefaces.
 * ScopedGlobalLookAndFeel installs the global default while any holder exists. PhatLookAndFeel
 * draws image knobs, and the dialog look-and-feel draws the text field; the wordmark drawable is
 * tested too. Tests that need no global look-and-feel assert that first, and the test that
 * installs another default clears it again, so later tests start from the framework default.
 */
#include "PixelProbes.h"
#include "uikit/KexLookAndFeel.h"
#include "uikit/ThemeFonts.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace
{
struct TypefaceCase
{
    const char* what;
    juce::Font font;
    // Holds a function rather than a typeface, so the expected typeface is fetched when the case
    // is checked.
    juce::Typeface::Ptr (*expected)();
};

// Returns the raw typeface pointer so tests can compare by identity. Fonts with no bound typeface
// resolve it through the current default look-and-feel.
const juce::Typeface* faceOf (const juce::Font& font) { return font.getTypefacePtr().get(); }
} // namespace

TEST (ThemeFonts, TheFourEmbeddedTypefacesAreParsedOnceAndKeepTheirFamilies)
{
    ThemeFonts::preloadTypefaces();
    const std::pair<juce::Typeface::Ptr, const char*> faces[] = {
        { ThemeFonts::montserratMediumTypeface(), "Montserrat" },
        { ThemeFonts::montserratLightTypeface(), "Montserrat" },
        { ThemeFonts::montserratBoldTypeface(), "Montserrat" },
        { ThemeFonts::jostBlackTypeface(), "Jost" },
    };
    std::set<const juce::Typeface*> distinct;
    for (const auto& [face, family] : faces)
    {
        ASSERT_NE (face, nullptr) << family;
        EXPECT_TRUE (face->getName().startsWith (family)) << face->getName();
        distinct.insert (face.get());
    }
    // The four typefaces are distinct objects, and repeated calls return the same object rather
    // than parsing again.
    EXPECT_EQ (distinct.size(), 4u);
    EXPECT_EQ (ThemeFonts::montserratMediumTypeface().get(), ThemeFonts::montserratMediumTypeface().get());
    EXPECT_EQ (ThemeFonts::jostBlackTypeface().get(), ThemeFonts::jostBlackTypeface().get());
    EXPECT_EQ (ThemeFonts::montserratFamily(), "Montserrat");
    EXPECT_EQ (ThemeFonts::montserratLightFamily(), "Montserrat Light");
    EXPECT_EQ (ThemeFonts::jostFamily(), "Jost");
}

TEST (ThemeFonts, EveryMakerBindsItsEmbeddedTypefaceWithoutAnyLookAndFeelOfOurs)
{
    // With no holder alive and a default that is not KexGlobalLNF, any binding seen below must
    // come from the makers themselves.
    ASSERT_EQ (ScopedGlobalLookAndFeel::current(), nullptr);
    ASSERT_EQ (dynamic_cast<KexGlobalLNF*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    const TypefaceCase cases[] = {
        { "medium", ThemeFonts::medium (13.0f), ThemeFonts::montserratMediumTypeface },
        { "bold", ThemeFonts::bold (14.0f), ThemeFonts::montserratBoldTypeface },
        { "jostBlack", ThemeFonts::jostBlack (15.0f), ThemeFonts::jostBlackTypeface },
        { "mediumWithFallback", ThemeFonts::mediumWithFallback (16.0f), ThemeFonts::montserratMediumTypeface },
        { "boldWithFallback", ThemeFonts::boldWithFallback (17.0f), ThemeFonts::montserratBoldTypeface },
        { "lightWithFallback", ThemeFonts::lightWithFallback (18.0f), ThemeFonts::montserratLightTypeface },
    };
    // The heights follow the case order, 13 to 18, one more for each case.
    float height = 13.0f;
    for (const auto& c : cases)
    {
        EXPECT_EQ (faceOf (c.font), c.expected().get()) << c.what;
        EXPECT_FLOAT_EQ (c.font.getHeight(), height) << c.what;
        // A copy at another height keeps the typeface.
        EXPECT_EQ (faceOf (c.font.withHeight (30.0f)), c.expected().get()) << c.what;
        height += 1.0f;
    }
}

TEST (ThemeFonts, FamilyNamesMapToTheEmbeddedTypefaces)
{
    // The expected mapping is case-insensitive. A name containing "jost" gives Jost Black whatever
    // the style. "montserrat light" gives Light even when bold, and plain "montserrat" gives Bold
    // only when bold. "Montserrat Jost" maps to Medium, so montserrat is matched before jost. Any
    // other name, including Arial bold and "Light Sans", gives Medium.
    const TypefaceCase cases[] = {
        { "Jost in capitals", juce::Font ("JOST", 12.0f, juce::Font::plain), ThemeFonts::jostBlackTypeface },
        { "Jost bold", juce::Font ("Jost", 12.0f, juce::Font::bold), ThemeFonts::jostBlackTypeface },
        { "Arial", juce::Font ("Arial", 12.0f, juce::Font::plain), ThemeFonts::montserratMediumTypeface },
        { "Arial bold", juce::Font ("Arial", 12.0f, juce::Font::bold), ThemeFonts::montserratMediumTypeface },
        { "Montserrat", juce::Font ("Montserrat", 12.0f, juce::Font::plain), ThemeFonts::montserratMediumTypeface },
        { "montserrat bold", juce::Font ("montserrat", 12.0f, juce::Font::bold), ThemeFonts::montserratBoldTypeface },
        { "Montserrat Light bold", juce::Font ("Montserrat Light", 12.0f, juce::Font::bold),
          ThemeFonts::montserratLightTypeface },
        { "MONTSERRAT LIGHT", juce::Font ("MONTSERRAT LIGHT", 12.0f, juce::Font::plain),
          ThemeFonts::montserratLightTypeface },
        { "montserrat before jost", juce::Font ("Montserrat Jost", 12.0f, juce::Font::plain),
          ThemeFonts::montserratMediumTypeface },
        { "light alone", juce::Font ("Light Sans", 12.0f, juce::Font::bold), ThemeFonts::montserratMediumTypeface },
    };
    // All three look-and-feels must agree with ThemeFonts::typefaceForFont on every case.
    KexGlobalLNF global;
    KexDialogLookAndFeel dialog;
    PhatLookAndFeel phat;
    for (const auto& c : cases)
    {
        EXPECT_EQ (ThemeFonts::typefaceForFont (c.font).get(), c.expected().get()) << c.what;
        EXPECT_EQ (global.getTypefaceForFont (c.font).get(), c.expected().get()) << c.what;
        EXPECT_EQ (dialog.getTypefaceForFont (c.font).get(), c.expected().get()) << c.what;
        EXPECT_EQ (phat.getTypefaceForFont (c.font).get(), c.expected().get()) << c.what;
    }
}

TEST (ScopedGlobalLookAndFeel, FontsWithoutTypefaceUseTheThemeOnlyWhileAHolderExists)
{
    auto* before = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        ScopedGlobalLookAndFeel first;
        auto* installed = ScopedGlobalLookAndFeel::current();
        ASSERT_NE (installed, nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);
        EXPECT_EQ (faceOf (juce::Font ("Jost", 20.0f, juce::Font::plain)), ThemeFonts::jostBlackTypeface().get());
        {
            ScopedGlobalLookAndFeel second;
            // A nested holder reuses the installed instance instead of installing a new one.
            EXPECT_EQ (ScopedGlobalLookAndFeel::current(), installed);
        }
        // The first holder still keeps it.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);
        EXPECT_EQ (faceOf (juce::Font ("Arial", 21.0f, juce::Font::plain)),
                   ThemeFonts::montserratMediumTypeface().get());
    }
    EXPECT_EQ (ScopedGlobalLookAndFeel::current(), nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), before);
    // Resolved again through the framework's own default.
    EXPECT_NE (faceOf (juce::Font ("Jost", 20.0f, juce::Font::plain)), ThemeFonts::jostBlackTypeface().get());
}

TEST (ScopedGlobalLookAndFeel, LeavesADefaultInstalledMeanwhileBySomeoneElse)
{
    juce::LookAndFeel_V4 other;
    {
        ScopedGlobalLookAndFeel holder;
        // Another default replaces the holder's while it is still alive; the holder's destructor
        // must not restore over it.
        juce::LookAndFeel::setDefaultLookAndFeel (&other);
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &other);
    // Clears the global default so later tests see the framework's own again.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
// A 128 x 128 knob: opaque blue with a red marker at the top centre.
juce::Image markerKnob()
{
    return pixels::render (128, 128, [] (juce::Graphics& g) {
        g.fillAll (juce::Colours::blue);
        g.setColour (juce::Colours::red);
        // The red block covers x 56..71 and y 0..15, centred on the 128 px width.
        g.fillRect (56, 0, 16, 16);
    });
}

bool isRed (juce::Colour c) { return pixels::near (c, juce::Colours::red, 8); }
bool isBlue (juce::Colour c) { return pixels::near (c, juce::Colours::blue, 8); }

juce::Image drawKnob (PhatLookAndFeel& lnf, juce::Slider& slider, float position, float start, float end)
{
    return pixels::render (slider.getWidth(), slider.getHeight(), [&] (juce::Graphics& g) {
        // The arguments' area is not what the knob fits: the slider's own size is.
        lnf.drawRotarySlider (g, 3, 5, 20, 20, position, start, end, slider);
    });
}
} // namespace

TEST (PhatLookAndFeel, HoldsTheSixKnobImages)
{
    PhatLookAndFeel lnf;
    const std::pair<const char*, int> expected[] = { { "blue", 256 },  { "green", 256 }, { "yellow", 256 },
                                                     { "pink", 256 },  { "black", 128 }, { "white", 128 } };
    // Four coloured knobs at 256 px and two at 128 px.
    EXPECT_EQ (lnf.knobImages.size(), 6u);
    for (const auto& [type, size] : expected)
    {
        ASSERT_EQ (lnf.knobImages.count (type), 1u) << type;
        EXPECT_EQ (lnf.knobImages[type].getWidth(), size) << type;
        EXPECT_EQ (lnf.knobImages[type].getHeight(), size) << type;
    }
}

TEST (PhatLookAndFeel, KnobImageIsScaledCentredAndTurnedAboutItsCentre)
{
    PhatLookAndFeel lnf;
    // The test image goes in under a new key, and the slider names that key in its knob_type
    // property.
    lnf.knobImages["marker"] = markerKnob();
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize (64, 80);
    slider.getProperties().set ("knob_type", "marker");

    // Scaled by 0.5 into 64 x 64 and centred vertically: 8 px empty above and below.
    const auto atStart = drawKnob (lnf, slider, 0.0f, 0.0f, juce::MathConstants<float>::pi);
    // y 3 lies in the empty band above y 8, and y 76 in the band below y 72.
    EXPECT_EQ (pixels::alphaAt (atStart, 32, 3), 0);
    EXPECT_EQ (pixels::alphaAt (atStart, 32, 76), 0);
    EXPECT_TRUE (isBlue (atStart.getPixelAt (2, 10)));
    EXPECT_TRUE (isBlue (atStart.getPixelAt (61, 69)));
    EXPECT_TRUE (isBlue (atStart.getPixelAt (32, 44)));

    struct Turn
    {
        float position, start, end;
        int markerX, markerY; // centre of the marker on the slider
    };
    const auto pi = juce::MathConstants<float>::pi;
    // Worked numbers: scaling by 0.5 maps the marker to x 28..35 and y 0..7, which the 8 px offset
    // moves to y 8..15, so its centre is about (32, 12). The knob turns about (32, 40) with a
    // radius of 28, so quarter turns land at (60, 40), (32, 68) and (4, 40). The angle is start +
    // position * (end - start): for example -pi + 0.25 * 2pi = -pi/2, which is left.
    const Turn turns[] = {
        { 0.0f, 0.0f, pi, 32, 12 },              // at the top
        { 0.0f, pi / 2, 3 * pi / 2, 60, 40 },    // position 0 takes the start angle: right
        { 0.5f, 0.0f, pi, 60, 40 },              // half way: right
        { 1.0f, 0.0f, pi, 32, 68 },              // end angle: bottom
        { 0.25f, -pi, pi, 4, 40 },               // left
    };
    for (const auto& t : turns)
    {
        const auto image = drawKnob (lnf, slider, t.position, t.start, t.end);
        EXPECT_TRUE (isRed (image.getPixelAt (t.markerX, t.markerY)))
            << "position " << t.position << " start " << t.start << " at " << t.markerX << "," << t.markerY;
        // The top centre stays blue unless the marker itself is there.
        EXPECT_TRUE (isBlue (image.getPixelAt (32, 12)) || (t.markerX == 32 && t.markerY == 12));
        EXPECT_TRUE (isBlue (image.getPixelAt (32, 40)));
    }
}

TEST (PhatLookAndFeel, MissingOrUnknownKnobTypesFallBackToTheFrameworkKnob)
{
    PhatLookAndFeel lnf;
    lnf.knobImages["marker"] = markerKnob();
    lnf.knobImages["empty"] = juce::Image();

    // The lookup is exact and case-sensitive. No property, an empty name, a wrong case, an unknown
    // name and a null image all fall back.
    const juce::var types[] = { juce::var(), "Marker", "MARKER", "unknown", "", "empty" };
    for (const auto& type : types)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setSize (64, 80);
        if (! type.isVoid())
            slider.getProperties().set ("knob_type", type);
        const auto image = pixels::render (64, 80, [&] (juce::Graphics& g) {
            lnf.drawRotarySlider (g, 0, 0, 64, 80, 0.5f, 0.0f, juce::MathConstants<float>::pi, slider);
        });
        EXPECT_EQ (pixels::countPixels (image, isRed), 0) << type.toString();
        // No red or blue anywhere means the test knob image was not used.
        EXPECT_EQ (pixels::countPixels (image, isBlue), 0) << type.toString();
        // The framework's knob drew something.
        EXPECT_GT (pixels::countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; }), 50)
            << type.toString();
    }
}

//==============================================================================
TEST (KexDialogLookAndFeel, TextFieldIsRoundedAndOutlinedOnlyWithFocus)
{
    KexDialogLookAndFeel lnf;
    juce::TextEditor editor;
    editor.setSize (200, 40);
    // The background colour is set, so the fill can be compared with controlFill.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (UiPalette::controlFill));

    const auto background = pixels::render (200, 40, [&] (juce::Graphics& g) { lnf.fillTextEditorBackground (g, 200, 40, editor); });
    EXPECT_EQ (background.getPixelAt (100, 20).getARGB(), UiPalette::controlFill);
    EXPECT_EQ (pixels::alphaAt (background, 0, 0), 0);     // corner outside the rounding
    EXPECT_EQ (pixels::alphaAt (background, 199, 39), 0);
    // The top-middle pixel is fully covered, so the rounding only trims the corners.
    EXPECT_EQ (background.getPixelAt (100, 0).getARGB(), UiPalette::controlFill);

    const auto outline = pixels::render (200, 40, [&] (juce::Graphics& g) { lnf.drawTextEditorOutline (g, 200, 40, editor); });
    // The editor never has keyboard focus here, so the outline draws nothing.
    EXPECT_EQ (pixels::countPixels (outline, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST (ThemeResources, WordmarkDrawableIsMadeFromTheEmbeddedSvg)
{
    auto first = ThemeResources::createWordmarkDrawable();
    auto second = ThemeResources::createWordmarkDrawable();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Each call builds a new drawable rather than returning a shared one.
    EXPECT_NE (first.get(), second.get());
    EXPECT_FALSE (first->getDrawableBounds().isEmpty());
}

// The wordmark: five paths in the light accent whose ink fills the view box
// 0 0 112.79 31.16, so a box of that size shows it at its own size; the
// letters' strokes join without gaps and the bowls of the a and the o stay open.
TEST (ThemeResources, TheWordmarkFillsItsViewBoxWithFivePathsInTheLightAccent)
{
    auto wordmark = ThemeResources::createWordmarkDrawable();
    ASSERT_NE (wordmark, nullptr);

    std::vector<juce::DrawablePath*> paths;
    // Held in a std::function so the lambda can call itself on each child in turn.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* path = dynamic_cast<juce::DrawablePath*> (&c))
            paths.push_back (path);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*wordmark);
    ASSERT_EQ (paths.size(), 5u);
    for (auto* path : paths)
        EXPECT_EQ (path->getFill().colour.getARGB(), UiPalette::accentLight);

    const auto bounds = wordmark->getDrawableBounds();
    EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getY(), 0.0f, 0.01f);
    EXPECT_NEAR (bounds.getWidth(), 112.79f, 0.01f);
    EXPECT_NEAR (bounds.getHeight(), 31.16f, 0.01f);

    // Four times its size: every fully covered pixel is the accent.
    const float scale = 4.0f;
    // At scale 4 the image is ceil(451.16) x ceil(124.64) = 452 x 125 px.
    const auto image = pixels::render ((int) std::ceil (112.79f * scale), (int) std::ceil (31.16f * scale), [&] (juce::Graphics& g)
                                       { wordmark->drawWithin (g, bounds * scale, juce::RectanglePlacement::centred, 1.0f); });
    int opaque = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() == 255)
            {
                ++opaque;
                EXPECT_EQ (c.getARGB(), UiPalette::accentLight) << x << ", " << y;
            }
    // Ink must cover more than a fifth of the image, so a mostly empty rendering fails.
    EXPECT_GT (opaque, image.getWidth() * image.getHeight() / 5);

    // Through the middle of the bowls: t, r, the a's bowl (two runs, its stem
    // joined to the right one), the m's three stems, l, the o's two sides.
    const int row = (int) (0.687f * (float) image.getHeight());
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const bool ink = image.getPixelAt (x, row).getAlpha() > 128;
        // Counts rising edges from background to ink, so each separate stroke crossing the row
        // adds one.
        runs += (ink && ! inside) ? 1 : 0;
        inside = ink;
    }
    EXPECT_EQ (runs, 10);

    pixels::writeScreen (image, "wordmark-x4.png");
}
