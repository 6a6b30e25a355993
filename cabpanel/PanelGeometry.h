// The fixed geometry of the cab panel, in cab-view pixels at the design size
// (the view is 992 x 576). Everything is laid out around the card rectangle,
// whose centre x is the panel's axis.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tlo
{
// The EQ card's rectangle; its centre x (494) is the panel's axis.
inline const juce::Rectangle<float> cabPanelDesignArea { 44.0f, 236.0f, 900.0f, 308.0f };

namespace panel
{
constexpr float axisX = 494.0f;

// Eleven fader columns, 77 px apart, centred on the axis.
constexpr int numFaders = 11;
constexpr float faderSpacing = 77.0f;
constexpr float faderColumnX (int index) noexcept { return axisX + (float) (index - 5) * faderSpacing; }

// A fader's value travels from the bottom (proportion 0) to the top (1).
constexpr float faderTopY = 260.0f;
constexpr float faderBottomY = 458.0f;
constexpr float faderTravel = faderBottomY - faderTopY;

// The two toggle levers sit on the first and last fader columns; each LED
// is 38 px inside its lever.
constexpr float leverY = 204.0f;
constexpr float eqLeverX = axisX - 385.0f;    // 109
constexpr float unmudLeverX = axisX + 385.0f; // 879
constexpr float leverToLed = 38.0f;
constexpr float ledHalfSize = 21.5f;
constexpr float eqLedX = eqLeverX + leverToLed;       // 147
constexpr float unmudLedX = unmudLeverX - leverToLed; // 841

// The top of the light band at the card's foot; speckles stay above it.
constexpr float lightBandTop = 474.0f;
} // namespace panel
} // namespace tlo
