/*
 * Tests the soft-shadow code through its public functions. It covers the stack blur for
 * single-channel, RGB and ARGB images, the blurred rounded-rectangle shadow image and its margin,
 * the cache that shadowImageFor fills, how one shadow layer is placed, and how drawPanel stacks
 * body, sheen, shade, outline and two layers. The helpers at the top build, read and write raw
 * image bytes so the blur can be checked byte by byte. The cache returned by shadowImageCache is
 * process-wide, so the cache tests compare its size before and after each call rather than against
 * absolute counts.
 */
#include "PixelProbes.h"
#include "uikit/SoftShadow.h"

#include <gtest/gtest.h>

namespace
{
// Builds a software image of the given format with every stored byte, alpha included, set to
// value. Each row writes width times the pixel stride bytes, which covers every channel of every
// pixel.
juce::Image filledImage (juce::Image::PixelFormat format, int width, int height, juce::uint8 value)
{
    juce::Image image (format, width, height, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        std::fill_n (data.getLinePointer (y), width * data.pixelStride, value);
    return image;
}

// Returns the raw stored byte at index channel within the pixel, with no conversion, so
// premultiplied ARGB bytes are seen exactly as stored.
juce::uint8 byteAt (const juce::Image& image, int x, int y, int channel)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return data.getPixelPointer (x, y)[channel];
}

// Writes one raw byte through a read-write bitmap, leaving every other byte of the image as it
// was.
void setByte (juce::Image& image, int x, int y, int channel, juce::uint8 value)
{
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    data.getPixelPointer (x, y)[channel] = value;
}
} // namespace

TEST (SoftShadow, StackBlurKeepsFlatImagesAndSpreadsAPointSymmetricallyInEveryFormat)
{
    // Pairs each pixel format with its byte count and its blur entry point, so one loop body
    // checks all three formats.
    struct Format
    {
        const char* name;
        juce::Image::PixelFormat format;
        int bytes;
        void (*blur) (juce::Image&, int);
    };
    const Format formats[] = {
        { "single channel", juce::Image::SingleChannel, 1, SoftShadow::stackBlurSingleChannel },
        { "RGB", juce::Image::RGB, 3, SoftShadow::stackBlurRGB },
        { "ARGB", juce::Image::ARGB, 4, SoftShadow::stackBlurARGB },
    };
    for (const auto& f : formats)
    {
        // Edges repeat the edge pixel, so a flat image stays flat.
        auto flat = filledImage (f.format, 30, 20, 200);
        // Radius 6 on a 30 x 20 image; the samples are two opposite corners, the centre and the
        // bottom-left corner, where clamped edges would show any drift.
        f.blur (flat, 6);
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 29, 19 }, { 15, 10 }, { 0, 19 } })
            for (int c = 0; c < f.bytes; ++c)
                EXPECT_NEAR (byteAt (flat, x, y, c), 200, 1) << f.name;

        // One bright byte in the last channel spreads evenly around it and
        // leaves the other channels alone.
        auto point = filledImage (f.format, 41, 41, 0);
        // The last stored byte is the only byte of a single-channel pixel; for RGB and ARGB the
        // bytes before it must stay zero.
        const auto channel = f.bytes - 1;
        setByte (point, 20, 20, channel, 255);
        f.blur (point, 4);
        const auto centre = byteAt (point, 20, 20, channel);
        EXPECT_GT (centre, 0) << f.name;
        EXPECT_LT (centre, 255) << f.name;
        // Pixels three to the left and right, and three above and below, must match exactly.
        EXPECT_EQ (byteAt (point, 17, 20, channel), byteAt (point, 23, 20, channel)) << f.name;
        EXPECT_EQ (byteAt (point, 20, 17, channel), byteAt (point, 20, 23, channel)) << f.name;
        // Offsets (-2, -1) and (+2, +1) mirror each other through the centre, so this checks
        // diagonal symmetry too.
        EXPECT_EQ (byteAt (point, 18, 19, channel), byteAt (point, 22, 21, channel)) << f.name;
        EXPECT_LT (byteAt (point, 17, 20, channel), centre) << f.name;
        // (25, 20) is 5 px from the point, one more than the radius of 4.
        EXPECT_EQ (byteAt (point, 25, 20, channel), 0) << f.name; // beyond the radius
        for (int c = 0; c < channel; ++c)
            EXPECT_EQ (byteAt (point, 20, 20, c), 0) << f.name;
    }
}

TEST (SoftShadow, ShadowImagesHaveTheirMarginsAndFadeOutAcrossTheEdges)
{
    struct Size
    {
        int width, height, blur;
        int expectedWidth, expectedHeight;
    };
    // The expected sizes fit a margin of 2 * blur + 6 on each side. Blur 52 gives 110 per side, so
    // 220 in all; blur 8 gives 22 per side, so 44. Blur 0 and negative blur both give 6 per side,
    // so a negative blur counts as 0.
    const Size sizes[] = {
        { 400, 200, 52, 400 + 220, 200 + 220 },
        { 100, 50, 8, 100 + 44, 50 + 44 },
        { 0, -5, 0, 1 + 12, 1 + 12 },   // at least 1 x 1, margin 6
        { 10, 10, -3, 10 + 12, 10 + 12 },
    };
    for (const auto& s : sizes)
    {
        const auto image = SoftShadow::renderShadowImage (s.width, s.height, 12.0f, 0xFF000000, s.blur);
        EXPECT_EQ (image.getWidth(), s.expectedWidth) << s.width << " blur " << s.blur;
        EXPECT_EQ (image.getHeight(), s.expectedHeight) << s.width << " blur " << s.blur;
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    }

    // 200 x 100, blur 8: margin 22, the shape spans 22..221 x 22..121.
    const auto image = SoftShadow::renderShadowImage (200, 100, 0.0f, 0xFF000000, 8);
    EXPECT_EQ (pixels::alphaAt (image, 121, 71), 255);        // far inside
    EXPECT_EQ (pixels::alphaAt (image, 0, 0), 0);             // far outside
    EXPECT_EQ (pixels::alphaAt (image, 5, 71), 0);
    const auto leftEdge = pixels::alphaAt (image, 22, 71);
    const auto rightEdge = pixels::alphaAt (image, 221, 71);
    // Worked number: with r = 8, (r+1)(r+2)/2 = 45 of (r+1)^2 = 81, and 45/81 * 255 is about 141.
    EXPECT_NEAR (leftEdge, 141, 3); // (r+1)(r+2)/2 of (r+1)^2 of the weight inside
    EXPECT_EQ (leftEdge, rightEdge);
    // The top edge at y 22 has the same alpha as the left edge, so the fade is the same
    // horizontally and vertically.
    EXPECT_EQ (pixels::alphaAt (image, 121, 22), leftEdge);
    // Four pixels outside the edge the alpha is lower, and four pixels inside it is higher.
    EXPECT_LT (pixels::alphaAt (image, 18, 71), leftEdge);
    EXPECT_GT (pixels::alphaAt (image, 26, 71), leftEdge);

    // The layer colour's alpha scales the whole shadow.
    const auto faint = SoftShadow::renderShadowImage (200, 100, 0.0f, 0x7A000000, 8);
    EXPECT_NEAR (pixels::alphaAt (faint, 121, 71), 0x7A, 1);
}

TEST (SoftShadow, TheCacheKeysOnSizeCornerHundredthsBlurAndColour)
{
    // This cache is shared with every other test in the process, so only its growth is checked.
    auto& cache = SoftShadow::shadowImageCache();
    const auto colour = 0x5A102030u;

    const auto first = SoftShadow::shadowImageFor (321, 123, 12.0f, colour, 20);
    const auto entries = cache.size();
    // 12.004 and 12.0 both round to 1200 hundredths, so the same cached image comes back and
    // nothing is added. 12.01 is 1201 hundredths and needs a new entry.
    EXPECT_EQ (SoftShadow::shadowImageFor (321, 123, 12.004f, colour, 20), first);
    EXPECT_EQ (cache.size(), entries);

    struct Different
    {
        const char* what;
        int width, height;
        float corner;
        juce::uint32 colour;
        int blur;
    };
    const Different others[] = {
        { "1 px wider", 322, 123, 12.0f, colour, 20 },
        { "1 px taller", 321, 124, 12.0f, colour, 20 },
        { "corner 12.01", 321, 123, 12.01f, colour, 20 },
        { "blur 21", 321, 123, 12.0f, colour, 21 },
        { "another colour", 321, 123, 12.0f, colour + 1, 20 },
    };
    for (const auto& o : others)
    {
        const auto before = cache.size();
        // juce::Image equality compares the shared pixel data, so equality here means the very
        // same cached image.
        EXPECT_FALSE (SoftShadow::shadowImageFor (o.width, o.height, o.corner, o.colour, o.blur) == first) << o.what;
        EXPECT_EQ (cache.size(), before + 1) << o.what;
    }

    // Blur 0, 1 and 2 are one entry, rendered with radius 2 and margin 10;
    // sizes below 1 share the 1 x 1 entry.
    const auto blurTwo = SoftShadow::shadowImageFor (50, 40, 4.0f, colour, 2);
    // A blur of 2 gives a margin of 2 * 2 + 6 = 10 per side, so 50 + 20 = 70 px wide.
    EXPECT_EQ (blurTwo.getWidth(), 70);
    const auto before = cache.size();
    EXPECT_EQ (SoftShadow::shadowImageFor (50, 40, 4.0f, colour, 0), blurTwo);
    EXPECT_EQ (SoftShadow::shadowImageFor (50, 40, 4.0f, colour, 1), blurTwo);
    // Both 0 x 0 and 1 x -4 clamp to 1 x 1, so they share one key.
    EXPECT_EQ (SoftShadow::shadowImageFor (0, 0, 4.0f, colour, 2), SoftShadow::shadowImageFor (1, -4, 4.0f, colour, 2));
    // blurTwo was cached before `before` was taken, and its blur 0 and 1 aliases add nothing, so
    // the single new entry is the shared 1 x 1 image.
    EXPECT_EQ (cache.size(), before + 1);
}

TEST (SoftShadow, ALayerIsPlacedBySpreadAndOffsetAndATransparentOneDrawsNothing)
{
    auto& cache = SoftShadow::shadowImageCache();
    const juce::Rectangle<float> panel (60.0f, 50.0f, 100.0f, 60.0f);

    const auto before = cache.size();
    const auto nothing = pixels::render (300, 300, [&] (juce::Graphics& g) {
        // The layer fields are colour, blur radius, spread and offsetY. Zero alpha must stop the
        // call before it renders, caches or draws anything.
        SoftShadow::drawShadowLayer (g, panel, 6.0f, { 0x00FFFFFF, 9, 3.0f, 4.0f });
    });
    EXPECT_EQ (cache.size(), before);
    EXPECT_EQ (pixels::countPixels (nothing, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    // Spread 5 and offset 10: the shadow's shape spans x 55..164 and y 55..124.
    const auto layer = pixels::render (300, 300, [&] (juce::Graphics& g) {
        // The panel spans x 60..159 and y 50..109. A spread of 5 grows it to x 55..164 and y
        // 45..114, and offsetY 10 moves it down to y 55..124. The corner radius is 0.
        SoftShadow::drawShadowLayer (g, panel, 0.0f, { 0xFF000000, 4, 5.0f, 10.0f });
    });
    EXPECT_EQ (pixels::alphaAt (layer, 110, 90), 255);
    EXPECT_TRUE (pixels::near (layer.getPixelAt (110, 90), juce::Colours::black)); // the context's initial fill
    EXPECT_EQ (pixels::alphaAt (layer, 55, 90), pixels::alphaAt (layer, 164, 90));
    EXPECT_EQ (pixels::alphaAt (layer, 110, 55), pixels::alphaAt (layer, 110, 124));
    EXPECT_NEAR (pixels::alphaAt (layer, 55, 90), 128, 24);
    // These two points lie 10 px outside the shape, farther than a blur of 4 reaches.
    EXPECT_EQ (pixels::alphaAt (layer, 45, 90), 0);
    EXPECT_EQ (pixels::alphaAt (layer, 110, 45), 0);
    // y 128 is below the panel's bottom row, 109, but next to the shifted shape's bottom edge,
    // 124.
    EXPECT_GT (pixels::alphaAt (layer, 110, 128), 0); // below the panel: moved down
}

TEST (SoftShadow, DefaultPanelStyleHasItsValues)
{
    // Pins every field of the default style. layer1 is the wide, far shadow (blur 52, offset 16)
    // and layer2 the tight, near one (blur 32, offset 5).
    const auto s = SoftShadow::defaultPanelStyle();
    EXPECT_EQ (s.layer1.colour, 0x7A000000u);
    EXPECT_EQ (s.layer1.blurRadius, 52);
    EXPECT_EQ (s.layer1.spread, 8.0f);
    EXPECT_EQ (s.layer1.offsetY, 16.0f);
    EXPECT_EQ (s.layer2.colour, 0x3B000000u);
    EXPECT_EQ (s.layer2.blurRadius, 32);
    EXPECT_EQ (s.layer2.spread, 4.0f);
    EXPECT_EQ (s.layer2.offsetY, 5.0f);
    EXPECT_EQ (s.bodyTop, 0xDE0F0F12u);
    EXPECT_EQ (s.bodyBottom, 0xD1030305u);
    EXPECT_EQ (s.outline, 0x33FFFFFFu);
    EXPECT_EQ (s.sheen, 0x1AFFFFFFu);
    EXPECT_EQ (s.shade, 0x3D000000u);
    EXPECT_EQ (s.cornerRadius, 18.0f);
    EXPECT_EQ (s.outlineWidth, 1.0f);
}

TEST (SoftShadow, APanelStaysInsideItsShapeWithSheenAtTheTopAndShadeAtTheBottom)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 400.0f, 200.0f);
    const auto style = SoftShadow::defaultPanelStyle();
    auto plain = style;
    // Fully transparent colours switch off sheen, shade and both shadow layers, which leaves only
    // the body and the outline.
    plain.sheen = plain.shade = 0;
    plain.layer1.colour = plain.layer2.colour = 0;

    auto onlySheenAndShade = style;
    // Only the shadows are off here, so lit minus bare isolates what the sheen and shade add.
    onlySheenAndShade.layer1.colour = onlySheenAndShade.layer2.colour = 0;

    const auto full = pixels::render (400, 200, [&] (juce::Graphics& g) { SoftShadow::drawPanel (g, area, style); });
    const auto bare = pixels::render (400, 200, [&] (juce::Graphics& g) { SoftShadow::drawPanel (g, area, plain); });
    const auto lit = pixels::render (400, 200, [&] (juce::Graphics& g) { SoftShadow::drawPanel (g, area, onlySheenAndShade); });

    // Nothing outside the rounded corners, not even the shadows.
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 399, 0 }, { 0, 199 }, { 399, 199 }, { 2, 2 } })
        EXPECT_EQ (pixels::alphaAt (full, x, y), 0) << x << "," << y;

    // The body alone: its gradient runs from bodyTop to bodyBottom.
    EXPECT_TRUE (pixels::near (bare.getPixelAt (200, 100), juce::Colour (style.bodyTop).interpolatedWith (juce::Colour (style.bodyBottom), 0.5f), 4));

    // The sheen (1.5 .. 93.5) brightens the top and fades out downwards; the
    // shade (94.5 .. 198.5) darkens the bottom, most at the bottom.
    auto premultipliedRed = [] (const juce::Image& image, int y) {
        // Reads the stored premultiplied red of column 200 directly, because getPixelAt hands back
        // an unpremultiplied colour.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return static_cast<int> (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (200, y))->getRed());
    };
    EXPECT_GT (premultipliedRed (lit, 5), premultipliedRed (bare, 5) + 10);
    EXPECT_GT (premultipliedRed (lit, 5) - premultipliedRed (bare, 5), premultipliedRed (lit, 60) - premultipliedRed (bare, 60));
    // Row 94 falls between the sheen's end at 93.5 and the shade's start at 94.5, so there the two
    // renderings must match exactly.
    EXPECT_EQ (lit.getPixelAt (200, 94).getARGB(), bare.getPixelAt (200, 94).getARGB());
    // The shade adds alpha without red, so its effect is measured as the gain in alpha.
    auto alphaGain = [&] (int y) { return pixels::alphaAt (lit, 200, y) - pixels::alphaAt (bare, 200, y); };
    EXPECT_GT (alphaGain (196), 5);
    EXPECT_GT (alphaGain (196), alphaGain (140));

    // The outline: brighter than the body right at the top edge.
    EXPECT_GT (premultipliedRed (lit, 0), premultipliedRed (lit, 3));

    // The shadows show through the translucent body inside the panel.
    EXPECT_GT (pixels::alphaAt (full, 200, 100), pixels::alphaAt (lit, 200, 100));
}
