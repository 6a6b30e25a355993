// The addresses behind the links panel's MANUAL and WEBSITE buttons, beside
// the plug-in's identity. The user manual ships inside the VST3 bundle as
// Contents/Resources/manual.html; WEBSITE opens the address given when the
// build was configured (TRAMLO_WEBSITE_URL), or the same manual without one.
// Opening goes through a replaceable opener, so tests never start a browser.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#ifndef TRAMLO_WEBSITE_URL
 #define TRAMLO_WEBSITE_URL ""
#endif

namespace productLinks
{
inline constexpr const char* manualFileName = "manual.html";
inline constexpr const char* websiteUrl = TRAMLO_WEBSITE_URL;

// The manual beside a module: inside the ".vst3" bundle that holds it
// (Contents/Resources/manual.html), else in the module's own folder.
inline juce::File manualFileFor (const juce::File& module)
{
    for (auto folder = module.getParentDirectory(); folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
        if (folder.getFileName().endsWithIgnoreCase (".vst3"))
            return folder.getChildFile ("Contents").getChildFile ("Resources").getChildFile (manualFileName);
    return module.getSiblingFile (manualFileName);
}

// The module this code runs in: the plug-in's shared library inside a host.
inline juce::File thisModule()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

inline juce::URL manualAddress()
{
    return juce::URL (manualFileFor (thisModule()));
}

inline juce::URL websiteAddress()
{
    const juce::String configured (websiteUrl);
    return configured.isEmpty() ? manualAddress() : juce::URL (configured);
}

using Opener = std::function<void (const juce::URL&)>;

// The opener in use; by default the desktop's browser.
inline Opener& opener()
{
    static Opener current = [] (const juce::URL& address) { address.launchInDefaultBrowser(); };
    return current;
}

// Replaces the opener while it exists.
class ScopedOpener
{
public:
    explicit ScopedOpener (Opener replacement) : previous (std::exchange (opener(), std::move (replacement))) {}
    ~ScopedOpener() { opener() = std::move (previous); }

private:
    Opener previous;
};
} // namespace productLinks
