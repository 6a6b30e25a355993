#include "PixelProbes.h"
#include "cabpanel/PanelArt.h"
#include "cabpanel/PanelGeometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}

// Renders at a scale of 4 into an image of 4 x the logical size, so probes
// can land between the fine features of a primitive.
juce::Image renderScaled (int logicalSize, const std::function<void (juce::Graphics&)>& paint)
{
    return pixels::render (4 * logicalSize, 4 * logicalSize, [&] (juce::Graphics& g) {
        g.addTransform (juce::AffineTransform::scale (4.0f));
        paint (g);
    });
}

const juce::Colour green { 0xFF4FD24F };
const juce::Colour red { 0xFFBE1E2E };
} // namespace

TEST (PanelArt, PanelImageIsTwiceTheViewDeterministicAndEmptyWithoutArea)
{
    juce::Image first, second;
    tlo::renderCabPanelImage (first, 992.0f, 576.0f);
    tlo::renderCabPanelImage (second, 992.0f, 576.0f);

    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 1984);
    EXPECT_EQ (first.getHeight(), 1152);
    EXPECT_TRUE (samePixels (first, second)) << "the speckles and sparkles must come from fixed seeds";

    EXPECT_FALSE (tlo::cabPanelImageIsStale (first, 992.0f));
    EXPECT_TRUE (tlo::cabPanelImageIsStale (first, 993.0f));
    EXPECT_TRUE (tlo::cabPanelImageIsStale ({}, 992.0f));

    // Outside the art the image stays transparent; the card is opaque; a
    // fader track below its gradient is its dark end; a foot below the card.
    EXPECT_EQ (pixels::alphaAt (first, 10, 10), 0);
    EXPECT_EQ (pixels::alphaAt (first, 2 * 300, 2 * 400), 255);
    EXPECT_TRUE (pixels::near (first.getPixelAt (2 * 494, 2 * 300), juce::Colour (0xFF14060D)));
    EXPECT_TRUE (pixels::near (first.getPixelAt (2 * 136, 2 * 549), juce::Colour (0xFF0C0906)));

    for (auto size : { std::pair { 0.0f, 576.0f }, std::pair { 992.0f, 0.0f }, std::pair { -4.0f, 10.0f } })
    {
        auto image = first;
        tlo::renderCabPanelImage (image, size.first, size.second);
        EXPECT_FALSE (image.isValid()) << size.first << " x " << size.second;
    }
}

TEST (PanelArt, SpeckleDotsDrawNothingWithoutACountAndTheSamePictureForASeed)
{
    const juce::Rectangle<float> area { 0.0f, 0.0f, 64.0f, 64.0f };
    auto dots = [&] (int count, int seed) {
        return pixels::render (64, 64, [&] (juce::Graphics& g) { tlo::drawSpeckleDots (g, area, juce::Colours::white, count, 1.0f, seed); });
    };

    for (int count : { 0, -5 })
        EXPECT_EQ (pixels::countPixels (dots (count, 2827), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);

    EXPECT_TRUE (samePixels (dots (50, 2827), dots (50, 2827)));
    EXPECT_FALSE (samePixels (dots (50, 2827), dots (50, 2828)));
}

TEST (PanelArt, LedBrightnessSelectsTheLensAndGlowIsLimited)
{
    auto led = [] (juce::Colour off, juce::Colour on, float brightness, float glow) {
        return renderScaled (80, [=] (juce::Graphics& g) { tlo::drawLed (g, 40.0f, 40.0f, off, on, brightness, glow); });
    };

    // Fully lit: nothing of the unlit lens shows, whatever its colour. Fully
    // dark without glow: nothing of the on colour shows.
    EXPECT_TRUE (samePixels (led (green, red, 1.0f, 1.0f), led (juce::Colours::blue, red, 1.0f, 1.0f)));
    EXPECT_TRUE (samePixels (led (green, red, 0.0f, 0.0f), led (green, juce::Colours::blue, 0.0f, 0.0f)));

    // The lens below the reflection: the off colour at brightness 0, the on
    // colour at 1 (here green off, red on).
    const auto dark = led (green, red, 0.0f, 0.0f).getPixelAt (4 * 40, 4 * 44);
    const auto lit = led (green, red, 1.0f, 0.0f).getPixelAt (4 * 40, 4 * 44);
    EXPECT_GT (dark.getGreen(), dark.getRed());
    EXPECT_GT (lit.getRed(), lit.getGreen());

    // Brightness 0 draws the darkening ring at alpha 0.45 over the lens edge;
    // a brightness outside 0..1 draws as the nearer end.
    EXPECT_TRUE (samePixels (led (green, red, -3.0f, 0.0f), led (green, red, 0.0f, 0.0f)));
    EXPECT_TRUE (samePixels (led (green, red, 7.0f, 0.0f), led (green, red, 1.0f, 0.0f)));

    // The glow stops at 1.3; below 0 there is no halo at all.
    EXPECT_TRUE (samePixels (led (green, red, 1.0f, 2.0f), led (green, red, 1.0f, 1.3f)));
    EXPECT_FALSE (samePixels (led (green, red, 1.0f, 1.3f), led (green, red, 1.0f, 1.0f)));
    EXPECT_TRUE (samePixels (led (green, red, 1.0f, -1.0f), led (green, red, 1.0f, 0.0f)));
    EXPECT_EQ (pixels::alphaAt (led (green, red, 1.0f, 0.0f), 4 * 40 + 4 * 20, 4 * 40), 0);
    EXPECT_GT (pixels::alphaAt (led (green, red, 1.0f, 1.0f), 4 * 40 + 4 * 20, 4 * 40), 0);
}

TEST (PanelArt, LeverHalfwayPutsTheLargestBallOnThePivot)
{
    auto lever = [] (float t) { return renderScaled (80, [=] (juce::Graphics& g) { tlo::drawToggleLever (g, 40.0f, 40.0f, t); }); };

    // 4.3 px right of the pivot: beyond the collar (3.6) and inside a ball of
    // radius 5, over the dark hole when the ball is away at either end.
    const auto halfway = lever (0.5f).getPixelAt (4 * 40 + 17, 4 * 40);
    const auto up = lever (1.0f).getPixelAt (4 * 40 + 17, 4 * 40);
    EXPECT_GT (halfway.getBrightness(), 0.25f);
    EXPECT_LT (up.getBrightness(), 0.2f);

    // The ball sits 17 px above the pivot when on and below it when off.
    EXPECT_GT (lever (1.0f).getPixelAt (4 * 40, 4 * 23).getAlpha(), 200);
    EXPECT_EQ (lever (0.0f).getPixelAt (4 * 40, 4 * 23).getAlpha(), 0);
    EXPECT_GT (lever (0.0f).getPixelAt (4 * 40, 4 * 57).getAlpha(), 200);

    EXPECT_TRUE (samePixels (lever (1.7f), lever (1.0f)));
    EXPECT_TRUE (samePixels (lever (-0.4f), lever (0.0f)));
}

TEST (PanelArt, BandPillSnapsToHalfPixelsAndCarriesOnePatternEverywhere)
{
    auto pill = [] (float cx, float glow) {
        return pixels::render (200, 60, [=] (juce::Graphics& g) { tlo::drawBandPill (g, cx, 30.0f, red, 0.0f, glow, 0.0f); });
    };

    EXPECT_TRUE (samePixels (pill (100.3f, 1.0f), pill (100.5f, 1.0f)));
    EXPECT_TRUE (samePixels (pill (100.2f, 1.0f), pill (100.0f, 1.0f)));
    EXPECT_FALSE (samePixels (pill (100.2f, 1.0f), pill (100.5f, 1.0f)));

    // Moved by whole pixels, a pill is the same picture moved.
    const auto left = pill (60.0f, 0.0f), right = pill (137.0f, 0.0f);
    int differing = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            if (left.getPixelAt (x, y).getARGB() != right.getPixelAt (x + 77, y).getARGB())
                ++differing;
    EXPECT_EQ (differing, 0);

    // Dim greys the slot's middle; glow lights it in the glow colour.
    const auto grey = pixels::render (200, 60, [] (juce::Graphics& g) { tlo::drawBandPill (g, 100.0f, 30.0f, red, 1.0f, 0.0f, 0.0f); });
    const auto slotGrey = grey.getPixelAt (100, 30);
    const auto slotLit = pill (100.0f, 1.0f).getPixelAt (100, 29);
    EXPECT_LT (slotGrey.getBrightness(), 0.4f);
    EXPECT_GT (slotLit.getRed(), slotLit.getGreen() + 40);
}

// The live pieces are skipped when what is painted lies outside their areas,
// so everything they draw, in every state and at 100 % and 200 %, must lie
// inside them.
TEST (PanelArt, TheLivePiecesDrawOnlyInsideTheirAreas)
{
    struct Piece
    {
        const char* name;
        std::function<juce::Rectangle<float> (float, float)> area;
        std::function<void (juce::Graphics&, float, float)> draw;
    };
    std::vector<Piece> pieces;
    for (float level : { 0.0f, 0.5f, 1.0f, 1.3f })
        pieces.push_back ({ "led", tlo::ledArea,
                            [level] (juce::Graphics& g, float cx, float cy) { tlo::drawLed (g, cx, cy, green, red, level, level); } });
    for (float position : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        pieces.push_back ({ "lever", tlo::toggleLeverArea,
                            [position] (juce::Graphics& g, float cx, float cy) { tlo::drawToggleLever (g, cx, cy, position); } });
    for (float amount : { 0.0f, 1.0f })
        pieces.push_back ({ "pill", tlo::bandPillArea, [amount] (juce::Graphics& g, float cx, float cy)
                            { tlo::drawBandPill (g, cx, cy, red, amount, amount, amount); } });

    for (const auto& piece : pieces)
        for (float scale : { 1.0f, 2.0f })
            for (juce::Point<float> centre : { juce::Point<float> (60.0f, 60.0f), { 60.3f, 59.75f }, { 60.5f, 60.5f } })
            {
                SCOPED_TRACE (juce::String (piece.name) + " at " + centre.toString() + " x" + juce::String (scale));
                const int size = juce::roundToInt (120 * scale);
                const auto image = pixels::render (size, size, [&] (juce::Graphics& g) {
                    g.addTransform (juce::AffineTransform::scale (scale));
                    piece.draw (g, centre.x, centre.y);
                });
                const auto inside = (piece.area (centre.x, centre.y) * scale).getSmallestIntegerContainer();
                int drawn = 0, outside = 0;
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        if (image.getPixelAt (x, y).getAlpha() > 0)
                        {
                            ++drawn;
                            outside += inside.contains (x, y) ? 0 : 1;
                        }
                EXPECT_GT (drawn, 100);
                EXPECT_EQ (outside, 0);
            }
}
