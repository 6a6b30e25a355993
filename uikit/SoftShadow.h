// Soft drop shadows and the shadowed, rounded panels of dialogs, call-outs,
// side panels and overlays. Message thread only.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <tuple>

struct PanelStyle
{
    struct ShadowLayer
    {
        std::uint32_t colour = 0;
        int blurRadius = 0;  // pixels
        float spread = 0.0f; // pixels the shape grows on every side
        float offsetY = 0.0f; // pixels the shadow moves down
    };

    ShadowLayer layer1; // the wide, soft shadow
    ShadowLayer layer2; // the narrow, close shadow
    std::uint32_t bodyTop = 0;
    std::uint32_t bodyBottom = 0;
    std::uint32_t outline = 0;
    std::uint32_t sheen = 0;
    std::uint32_t shade = 0;
    float cornerRadius = 0.0f;
    float outlineWidth = 1.0f;
};

namespace SoftShadow
{
// In-place stack blur of every channel, along the rows and then the columns.
// The three walk one-, three- and four-byte pixels; radius 2..254.
void stackBlurSingleChannel (juce::Image& image, int radius);
void stackBlurRGB (juce::Image& image, int radius);
void stackBlurARGB (juce::Image& image, int radius);

// A new image of the rounded rectangle (width x height, corner radius) in the
// colour, blurred, with a margin of max(2 x blur + 6, 6) on every side.
juce::Image renderShadowImage (int width, int height, float cornerRadius, std::uint32_t colour, int blurRadius);

struct ShadowImageKey
{
    int width = 1;
    int height = 1;
    int cornerRadiusHundredths = 0;
    int blurRadius = 2;
    std::int32_t colour = 0;

    bool operator< (const ShadowImageKey& other) const
    {
        return std::tie (width, height, cornerRadiusHundredths, blurRadius, colour)
               < std::tie (other.width, other.height, other.cornerRadiusHundredths, other.blurRadius, other.colour);
    }
};

// The process-wide cache of shadow images; it only grows.
std::map<ShadowImageKey, juce::Image>& shadowImageCache();

// The cached shadow image for these arguments, rendered on a miss.
juce::Image shadowImageFor (int width, int height, float cornerRadius, std::uint32_t colour, int blurRadius);

// One shadow layer under a panel rectangle, drawn in the graphics context's
// current fill.
void drawShadowLayer (juce::Graphics& g, juce::Rectangle<float> panel, float cornerRadius,
                      const PanelStyle::ShadowLayer& layer);

// The whole panel: shadows, gradient body, sheen, shade and outline, all
// inside the rounded rectangle.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> panel, const PanelStyle& style);

PanelStyle defaultPanelStyle();
} // namespace SoftShadow
