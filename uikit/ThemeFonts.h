// The product's typefaces and fonts, and the wordmark drawable.
//
// The four embedded typefaces are parsed once per process, on first use, from
// any thread; every font made here carries its typeface, so it draws the same
// whichever look-and-feel is in force.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ThemeFonts
{
// The embedded typefaces; null only if the embedded data could not be parsed.
juce::Typeface::Ptr montserratMediumTypeface(); // the default and fallback
juce::Typeface::Ptr montserratLightTypeface();
juce::Typeface::Ptr montserratBoldTypeface();
juce::Typeface::Ptr jostBlackTypeface();

// The family names fonts ask for.
const juce::String& montserratFamily();      // "Montserrat"
const juce::String& montserratLightFamily(); // "Montserrat Light"
const juce::String& jostFamily();            // "Jost"

// Makes all four typefaces (Medium, Light, Bold, Jost Black); later calls
// cost four static look-ups.
void preloadTypefaces();

// The embedded typeface for a font that names a family: "montserrat" (with
// "light": Light; else Bold or Medium by the font's bold flag), "jost" (Jost
// Black), anything else Medium. Case-insensitive.
juce::Typeface::Ptr typefaceForFont (const juce::Font& font);

// Fonts by height in pixels, each bound to its embedded typeface. The
// framework here has no font fallback, so the "WithFallback" makers give the
// same fonts as their plain relatives; they name the places that would take
// missing glyphs from system fonts where the framework can.
juce::Font medium (float height);
juce::Font bold (float height);
juce::Font jostBlack (float height);
juce::Font mediumWithFallback (float height);
juce::Font boldWithFallback (float height);
juce::Font lightWithFallback (float height);
} // namespace ThemeFonts

namespace ThemeResources
{
// A new drawable of the product wordmark; null only if its data could not be
// parsed.
std::unique_ptr<juce::Drawable> createWordmarkDrawable();
} // namespace ThemeResources
