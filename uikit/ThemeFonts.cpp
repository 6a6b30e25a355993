#include "ThemeFonts.h"

#include "content/EmbeddedResources.h"

namespace ThemeFonts
{
namespace
{
    juce::Typeface::Ptr parseEmbeddedTypeface (const char* resourceName)
    {
        if (const auto blob = resources::named (resourceName))
            return juce::Typeface::createSystemTypefaceFor (blob.data, static_cast<size_t> (blob.size));
        return nullptr;
    }

    // The four typefaces, parsed once and shared by every editor. They are
    // released when the framework shuts down (in a plug-in: when the module's
    // last instance goes), not by static destruction, so a module that hosts
    // load and unload again leaves nothing behind and nothing is torn down
    // after the framework is gone.
    class EmbeddedTypefaces : private juce::DeletedAtShutdown
    {
    public:
        EmbeddedTypefaces() = default;
        ~EmbeddedTypefaces() override { clearSingletonInstance(); }

        const juce::Typeface::Ptr medium = parseEmbeddedTypeface ("MontserratMedium_ttf");
        const juce::Typeface::Ptr light = parseEmbeddedTypeface ("MontserratLight_ttf");
        const juce::Typeface::Ptr bold = parseEmbeddedTypeface ("MontserratBold_ttf");
        const juce::Typeface::Ptr jost = parseEmbeddedTypeface ("JostBlack_ttf");

        JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)
    };

    juce::Font fontFor (const juce::Typeface::Ptr& typeface, const juce::String& family, int styleFlags, float height)
    {
        // A font made from a typeface keeps its style as the typeface has it:
        // changing the style flags would drop the typeface again.
        if (typeface != nullptr)
            return juce::Font (typeface).withHeight (height);
        return juce::Font (family, height, styleFlags);
    }
} // namespace

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)

juce::Typeface::Ptr montserratMediumTypeface() { return EmbeddedTypefaces::getInstance()->medium; }
juce::Typeface::Ptr montserratLightTypeface() { return EmbeddedTypefaces::getInstance()->light; }
juce::Typeface::Ptr montserratBoldTypeface() { return EmbeddedTypefaces::getInstance()->bold; }
juce::Typeface::Ptr jostBlackTypeface() { return EmbeddedTypefaces::getInstance()->jost; }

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

void preloadTypefaces() { EmbeddedTypefaces::getInstance(); }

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
