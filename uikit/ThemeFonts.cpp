#include "ThemeFonts.h"

#include "content/EmbeddedResources.h"

namespace ThemeFonts
{
namespace
{
    // Parsed once and held on the heap for good: fonts, glyph caches and the
    // framework's typeface cache may still refer to a typeface while the
    // statics are torn down.
    const juce::Typeface::Ptr* newHeldTypeface (const char* resourceName)
    {
        juce::Typeface::Ptr typeface;
        if (const auto blob = resources::named (resourceName))
            typeface = juce::Typeface::createSystemTypefaceFor (blob.data, static_cast<size_t> (blob.size));
        return new juce::Typeface::Ptr (std::move (typeface));
    }

    juce::Font fontFor (const juce::Typeface::Ptr& typeface, const juce::String& family, int styleFlags, float height)
    {
        // A font made from a typeface keeps its style as the typeface has it:
        // changing the style flags would drop the typeface again.
        if (typeface != nullptr)
            return juce::Font (typeface).withHeight (height);
        return juce::Font (family, height, styleFlags);
    }
} // namespace

juce::Typeface::Ptr montserratMediumTypeface()
{
    static const auto* typeface = newHeldTypeface ("MontserratMedium_ttf");
    return *typeface;
}

juce::Typeface::Ptr montserratLightTypeface()
{
    static const auto* typeface = newHeldTypeface ("MontserratLight_ttf");
    return *typeface;
}

juce::Typeface::Ptr montserratBoldTypeface()
{
    static const auto* typeface = newHeldTypeface ("MontserratBold_ttf");
    return *typeface;
}

juce::Typeface::Ptr jostBlackTypeface()
{
    static const auto* typeface = newHeldTypeface ("JostBlack_ttf");
    return *typeface;
}

const juce::String& montserratFamily()
{
    static const juce::String name ("Montserrat");
    return name;
}

const juce::String& montserratLightFamily()
{
    static const juce::String name ("Montserrat Light");
    return name;
}

const juce::String& jostFamily()
{
    static const juce::String name ("Jost");
    return name;
}

void preloadTypefaces()
{
    montserratMediumTypeface();
    montserratLightTypeface();
    montserratBoldTypeface();
    jostBlackTypeface();
}

juce::Typeface::Ptr typefaceForFont (const juce::Font& font)
{
    preloadTypefaces();
    const auto name = font.getTypefaceName();
    if (name.containsIgnoreCase ("montserrat"))
    {
        if (name.containsIgnoreCase ("light"))
            return montserratLightTypeface();
        return font.isBold() ? montserratBoldTypeface() : montserratMediumTypeface();
    }
    if (name.containsIgnoreCase ("jost"))
        return jostBlackTypeface();
    return montserratMediumTypeface();
}

juce::Font medium (float height)
{
    preloadTypefaces();
    return fontFor (montserratMediumTypeface(), montserratFamily(), juce::Font::plain, height);
}

juce::Font bold (float height)
{
    preloadTypefaces();
    return fontFor (montserratBoldTypeface(), montserratFamily(), juce::Font::bold, height);
}

juce::Font jostBlack (float height)
{
    preloadTypefaces();
    return fontFor (jostBlackTypeface(), jostFamily(), juce::Font::plain, height);
}

juce::Font mediumWithFallback (float height) { return medium (height); }
juce::Font boldWithFallback (float height) { return bold (height); }

juce::Font lightWithFallback (float height)
{
    preloadTypefaces();
    return fontFor (montserratLightTypeface(), montserratLightFamily(), juce::Font::plain, height);
}
} // namespace ThemeFonts

namespace ThemeResources
{
std::unique_ptr<juce::Drawable> createWordmarkDrawable()
{
    const auto blob = resources::named ("TRAMLO_WORDMARK_svg");
    if (! blob)
        return nullptr;
    return juce::Drawable::createFromImageData (blob.data, static_cast<size_t> (blob.size));
}
} // namespace ThemeResources
