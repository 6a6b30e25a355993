// The cab panel's painted look: the static art rendered once per view size
// into a cached image, and the live pieces (toggle levers, LEDs, the EQ
// card's pills and glows) drawn on every paint.
//
// The functions keep no state. Every random texture comes from a generator
// with a fixed seed made afresh on each call, so every paint gives the same
// picture. Geometry is in cab-view pixels at the design size. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tlo
{
// Renders the panel art for a view of the given size into image: a cleared
// ARGB image at twice that size, drawn under a scale of 2, so the parts the
// art does not cover stay transparent. A size of 0 or less leaves the image
// empty (invalid).
void renderCabPanelImage (juce::Image& image, float viewWidth, float viewHeight);

// Whether a cached panel image must be rendered again for a view this wide.
bool cabPanelImageIsStale (const juce::Image& image, float viewWidth) noexcept;

// A thin metal strip.
void drawMetalCap (juce::Graphics& g, juce::Rectangle<float> r);
// The metal bar across the card's foot, with its shadow.
void drawMetalPill (juce::Graphics& g, juce::Rectangle<float> r);
// Speckles above the light band, the lavender wash over the band and the top sheen.
void drawPanelTexture (juce::Graphics& g, juce::Rectangle<float> area);
// count dots of random size and alpha inside r; nothing for a count of 0 or less.
void drawSpeckleDots (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, int count, float alphaScale, int seed);
// The metal rim around the card.
void drawMetalPanel (juce::Graphics& g, juce::Rectangle<float> r);

// An LED lens centred at (cx, cy): brightness 0..1 blends from the unlit to
// the lit lens; glow (limited to 1.3, none below 0) draws halos of the on colour.
void drawLed (juce::Graphics& g, float cx, float cy, juce::Colour off, juce::Colour on, float brightness, float glow);

// A metal toggle switch pivoting at (cx, cy); position 1 points the lever
// up (on), 0 down (off). Positions outside 0..1 draw as the nearer end.
void drawToggleLever (juce::Graphics& g, float cx, float cy, float position);

// Everything an LED, a lever or a band pill centred at (cx, cy) can draw
// lies inside these areas, whatever its state. The live pieces skip their
// drawing when the area lies outside what is being painted.
juce::Rectangle<float> ledArea (float cx, float cy) noexcept;
juce::Rectangle<float> toggleLeverArea (float cx, float cy) noexcept;
juce::Rectangle<float> bandPillArea (float cx, float cy) noexcept;

// The layered shadow around a small card (the pill's slot).
void drawCardShadow (juce::Graphics& g, juce::Rectangle<float> r);

// Six nested rounded layers around r, from the outermost in, spread px wide.
void drawSoftGlow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float amount, float spread);

// The 43 x 21 knob of an EQ card fader centred at (cx, cy), snapped to the
// nearest half pixel. dim greys the slot, glow lights it in glowColour,
// outline draws a white inner ring.
void drawBandPill (juce::Graphics& g, float cx, float cy, juce::Colour glowColour, float dim, float glow, float outline);
} // namespace tlo
