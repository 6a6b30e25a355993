/*
 * Paints rounded panels: drawPanel clips to the panel's rounded shape, lays two shadow layers
 * through drawShadowLayer, then fills a vertical body gradient, a top sheen, a bottom shade and an
 * outline. Each shadow layer comes from shadowImageFor, which renders a rounded rectangle on a
 * transparent margin and blurs it with an in-place stack blur (rows first, then columns, one byte
 * channel at a time). It keeps the result in a process-wide map keyed by size, corner radius,
 * colour and blur, so repaints reuse the image.
 */
#include "SoftShadow.h"

#include <array>
#include <cmath>
#include <vector>

namespace SoftShadow
{
namespace
{
    // The stack blur's weights for radius r sum to (r + 1)^2; the division by
    // that sum is a multiplication and a shift: the smallest shift whose
    // 2^shift / sum exceeds 256, with the multiplier rounded up.
    struct BlurTables
    {
        std::array<std::uint32_t, 255> multiplier {};
        std::array<std::uint32_t, 255> shift {};

        constexpr BlurTables()
        {
            for (std::uint32_t r = 0; r < 255; ++r)
            {
                // Worked example: r = 1 gives sum 4; 2^11 = 2048 is the first power above 1024, so
                // shift 11 and multiplier 512, and (sum * 512) >> 11 equals sum / 4.
                const std::uint64_t sum = (r + 1) * (r + 1);
                std::uint32_t s = 0;
                while ((std::uint64_t { 1 } << s) <= 256 * sum)
                    ++s;
                // Rounding the multiplier up still keeps the brightest input at 255: 255 * sum *
                // multiplier is below 255 * 2^s + 255 * sum, and 255 * sum is under 2^s, so the
                // shifted result never exceeds 255.
                multiplier[r] = static_cast<std::uint32_t> (((std::uint64_t { 1 } << s) + sum - 1) / sum);
                shift[r] = s;
            }
        }
    };

    constexpr BlurTables blurTables;

    // Blurs one channel along one line of n samples, stride bytes apart, in
    // place. Samples beyond either end repeat the end sample.
    void blurLine (std::uint8_t* line, int n, int stride, int radius, std::vector<std::uint8_t>& stack)
    {
        const auto r = radius;
        const auto size = 2 * r + 1;
        const auto last = n - 1;
        const std::uint64_t mul = blurTables.multiplier[static_cast<size_t> (r)];
        const auto shr = blurTables.shift[static_cast<size_t> (r)];
        auto at = [line, stride] (int i) -> std::uint8_t& { return line[static_cast<std::ptrdiff_t> (i) * stride]; };

        // The stack is a ring of 2r + 1 samples centred on the output position; sum is the
        // triangle-weighted total, sumOut holds the centre and the r samples to its left, and
        // sumIn holds the r samples to its right.
        std::uint64_t sum = 0, sumIn = 0, sumOut = 0;
        const auto first = at (0);
        // Left of the line the first sample is repeated, so slots 0..r hold it with weights
        // 1..r+1.
        for (int i = 0; i <= r; ++i)
        {
            stack[static_cast<size_t> (i)] = first;
            sum += static_cast<std::uint64_t> (first) * static_cast<std::uint64_t> (i + 1);
            sumOut += first;
        }
        for (int i = 1; i <= r; ++i)
        {
            const auto v = at (std::min (i, last));
            stack[static_cast<size_t> (i + r)] = v;
            sum += static_cast<std::uint64_t> (v) * static_cast<std::uint64_t> (r + 1 - i);
            sumIn += v;
        }

        // pointer is the centre slot; each step writes the output, drops one weight from every
        // left sample, replaces the leftmost slot with the sample r + 1 ahead (clamped to the
        // end), then moves the centre from sumIn into sumOut.
        int pointer = r;
        for (int x = 0; x < n; ++x)
        {
            at (x) = static_cast<std::uint8_t> ((sum * mul) >> shr);

            sum -= sumOut;
            auto oldest = pointer + size - r;
            if (oldest >= size)
                oldest -= size;
            sumOut -= stack[static_cast<size_t> (oldest)];

            const auto incoming = at (std::min (x + r + 1, last));
            stack[static_cast<size_t> (oldest)] = incoming;
            sumIn += incoming;
            sum += sumIn;

            if (++pointer >= size)
                pointer = 0;
            const auto centre = stack[static_cast<size_t> (pointer)];
            sumOut += centre;
            sumIn -= centre;
        }
    }

    void stackBlur (juce::Image& image, int radius, int bytesPerPixel)
    {
        if (! image.isValid() || radius < 1)
            return;
        // The tables have 255 entries, so 254 is the largest radius they can index.
        radius = std::min (radius, 254);

        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        // Only images whose pixel stride matches the requested channel count are blurred; any
        // other image is left unchanged.
        if (data.pixelStride != bytesPerPixel)
            return;

        // One ring buffer serves every row and column, so the blur allocates just once per image.
        std::vector<std::uint8_t> stack (static_cast<size_t> (2 * radius + 1));
        for (int y = 0; y < data.height; ++y)
            for (int c = 0; c < bytesPerPixel; ++c)
                blurLine (data.getLinePointer (y) + c, data.width, data.pixelStride, radius, stack);
        for (int x = 0; x < data.width; ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
                blurLine (data.getPixelPointer (x, 0) + c, data.height, data.lineStride, radius, stack);
    }

    // Leaves room for the blur to spread beyond the shape; a blur of 52 gives a margin of 110 on
    // each side.
    int shadowMargin (int blurRadius) { return std::max (2 * blurRadius + 6, 6); }

    // The nearest integer, halves to even.
    int roundHalfEven (float value) { return static_cast<int> (std::nearbyint (value)); }
} // namespace

void stackBlurSingleChannel (juce::Image& image, int radius) { stackBlur (image, radius, 1); }
void stackBlurRGB (juce::Image& image, int radius) { stackBlur (image, radius, 3); }
void stackBlurARGB (juce::Image& image, int radius) { stackBlur (image, radius, 4); }

juce::Image renderShadowImage (int width, int height, float cornerRadius, std::uint32_t colour, int blurRadius)
{
    const auto w = std::max (width, 1);
    const auto h = std::max (height, 1);
    const auto margin = shadowMargin (blurRadius);

    // The image starts fully transparent, so only the filled shape carries alpha into the blur.
    juce::Image image (juce::Image::ARGB, w + 2 * margin, h + 2 * margin, true, juce::NativeImageType());
    {
        // The drawing context ends with this scope, before the pixels are read for blurring.
        juce::Graphics g (image);
        g.setColour (juce::Colour (colour));
        g.fillRoundedRectangle (static_cast<float> (margin), static_cast<float> (margin), static_cast<float> (w),
                                static_cast<float> (h), cornerRadius);
    }

    if (image.isValid() && blurRadius > 0)
        stackBlurARGB (image, juce::jlimit (2, 254, blurRadius));
    return image;
}

namespace
{
    // Shared by every editor and only ever grows; the images go when the
    // framework shuts down (in a plug-in: when the module's last instance
    // goes), so a module that hosts load and unload again leaves none behind.
    class ShadowImages : private juce::DeletedAtShutdown
    {
    public:
        ShadowImages() = default;
        // Clearing the instance lets a later call build a fresh, empty cache after shutdown has
        // deleted this one.
        ~ShadowImages() override { clearSingletonInstance(); }

        std::map<ShadowImageKey, juce::Image> images;

        JUCE_DECLARE_SINGLETON (ShadowImages, false)
    };
} // namespace

JUCE_IMPLEMENT_SINGLETON (ShadowImages)

std::map<ShadowImageKey, juce::Image>& shadowImageCache() { return ShadowImages::getInstance()->images; }

juce::Image shadowImageFor (int width, int height, float cornerRadius, std::uint32_t colour, int blurRadius)
{
    ShadowImageKey key;
    key.width = std::max (width, 1);
    key.height = std::max (height, 1);
    // Radii are keyed in hundredths, so 18.0 becomes 1800 and radii closer than 0.005 share one
    // image.
    key.cornerRadiusHundredths = juce::roundToInt (cornerRadius * 100.0f);
    // Requests with a blur below 2 are rendered and cached at 2, so blurs 0, 1 and 2 all share the
    // same image.
    key.blurRadius = std::max (blurRadius, 2);
    key.colour = static_cast<std::int32_t> (colour);

    auto& cache = shadowImageCache();
    if (const auto found = cache.find (key); found != cache.end())
        return found->second;

    auto image = renderShadowImage (width, height, cornerRadius, colour, key.blurRadius);
    cache.emplace (key, image);
    return image;
}

void drawShadowLayer (juce::Graphics& g, juce::Rectangle<float> panel, float cornerRadius,
                      const PanelStyle::ShadowLayer& layer)
{
    // A layer with zero alpha in its top byte draws nothing.
    if ((layer.colour >> 24) == 0)
        return;

    // A 200-wide panel with spread 8 yields a 216-wide image body.
    const auto width = std::max (roundHalfEven (std::max (panel.getWidth() + 2.0f * layer.spread, 0.0f)), 1);
    const auto height = std::max (roundHalfEven (std::max (panel.getHeight() + 2.0f * layer.spread, 0.0f)), 1);
    // The image is rendered with a blur of at least 2, and so with that margin.
    const auto margin = shadowMargin (std::max (layer.blurRadius, 2));

    // x and y place the image so its shape starts at the panel's corner minus the spread, with
    // offsetY moving it down.
    const auto image = shadowImageFor (width, height, cornerRadius, layer.colour, layer.blurRadius);
    const auto x = roundHalfEven (panel.getX() - layer.spread) - margin;
    const auto y = roundHalfEven (panel.getY() - layer.spread + layer.offsetY) - margin;

    // An empty clip means nothing would show, so the mask and fill are skipped.
    if (! image.isValid() || g.getClipBounds().isEmpty())
        return;

    juce::Graphics::ScopedSaveState state (g);
    // The image's alpha becomes the clip mask, and fillAll paints the context's current fill
    // through it.
    g.reduceClipRegion (image, juce::AffineTransform::translation (static_cast<float> (x), static_cast<float> (y)));
    g.fillAll();
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> panel, const PanelStyle& style)
{
    const auto x = panel.getX(), y = panel.getY(), w = panel.getWidth(), h = panel.getHeight();

    juce::Path shape;
    shape.addRoundedRectangle (panel, style.cornerRadius);

    juce::Graphics::ScopedSaveState state (g);
    // Everything drawn after this, shadow layers included, lands only inside the rounded panel.
    g.reduceClipRegion (shape);

    drawShadowLayer (g, panel, style.cornerRadius, style.layer1);
    drawShadowLayer (g, panel, style.cornerRadius, style.layer2);

    g.setGradientFill (juce::ColourGradient (juce::Colour (style.bodyTop), x, y, juce::Colour (style.bodyBottom), x, y + h, false));
    g.fillRoundedRectangle (panel, style.cornerRadius);

    // Sheen and shade sit 1.5 px inside the edge; with h = 100 the sheen covers 46 px and the
    // shade 52 px of the 97 px interior, and a panel 3 px tall or less gets neither.
    const auto ix = x + 1.5f, iy = y + 1.5f;
    const auto iw = std::max (w - 3.0f, 0.0f), ih = std::max (h - 3.0f, 0.0f);
    const auto cx = ix + iw / 2.0f;

    const auto sheen = juce::Colour (style.sheen);
    const auto sheenHeight = std::min (ih, 0.46f * h);
    g.setGradientFill (juce::ColourGradient (sheen, cx, iy, sheen.withAlpha (static_cast<juce::uint8> (0)), cx, iy + sheenHeight, false));
    g.fillRect (juce::Rectangle<float> (ix, iy, iw, sheenHeight));

    const auto shade = juce::Colour (style.shade);
    const auto shadeHeight = std::min (ih, 0.52f * h);
    const auto shadeTop = iy + ih - shadeHeight;
    g.setGradientFill (juce::ColourGradient (shade.withAlpha (static_cast<juce::uint8> (0)), cx, shadeTop, shade, cx, shadeTop + shadeHeight, false));
    g.fillRect (juce::Rectangle<float> (ix, shadeTop, iw, shadeHeight));

    g.setColour (juce::Colour (style.outline));
    // The half-pixel inset centres a 1 px stroke on whole pixels inside the panel's bounds.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), style.cornerRadius,
                            style.outlineWidth);
}

PanelStyle defaultPanelStyle()
{
    // Two darker shadow layers sit under a translucent body gradient built from float channels,
    // with a faint white outline and sheen.
    PanelStyle style;
    style.layer1 = { 0x7A000000, 52, 8.0f, 16.0f };
    style.layer2 = { 0x3B000000, 32, 4.0f, 5.0f };
    style.bodyTop = juce::Colour::fromFloatRGBA (0.06f, 0.06f, 0.07f, 0.87f).getARGB();    // 0xDE0F0F12
    style.bodyBottom = juce::Colour::fromFloatRGBA (0.01f, 0.01f, 0.02f, 0.82f).getARGB(); // 0xD1030305
    style.outline = 0x33FFFFFF;
    style.sheen = 0x1AFFFFFF;
    style.shade = 0x3D000000;
    style.cornerRadius = 18.0f;
    style.outlineWidth = 1.0f;
    return style;
}
} // namespace SoftShadow
