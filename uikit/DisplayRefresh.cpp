/*
 * Detects on X11 whether the screen layout changed and, only then, has the framework rebuild its
 * display list. readScreenLayout reads the root window's size under the framework's X lock, and
 * adds the current resource timestamps when the server speaks RandR 1.3 or later.
 * refreshDisplaysIfChanged compares that snapshot with the last one it kept. On other platforms
 * the function is empty.
 */
#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "DisplayRefresh.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/extensions/Xrandr.h>

 #include <optional>
#endif

namespace Kestrix::ui
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// Compared as a whole: any change of root size or of either RandR time counts as a new layout.
// Without RandR 1.3 both times stay 0, so only size changes are seen.
struct ScreenLayout
{
    unsigned int width = 0, height = 0;
    Time timestamp = 0, configTimestamp = 0;

    bool operator== (const ScreenLayout& other) const
    {
        return width == other.width && height == other.height && timestamp == other.timestamp
               && configTimestamp == other.configTimestamp;
    }
};

// RandR 1.3 answers with the configuration it has, without probing outputs.
bool hasCurrentScreenResources (::Display* display)
{
    // Computed once, for the display passed on the first call, and reused afterwards.
    static const bool has = [display]
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return XRRQueryExtension (display, &eventBase, &errorBase) != 0 && XRRQueryVersion (display, &major, &minor) != 0
               && (major > 1 || (major == 1 && minor >= 3));
    }();
    return has;
}

std::optional<ScreenLayout> readScreenLayout()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto root = DefaultRootWindow (display);
    ScreenLayout layout;
    ::Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned int border = 0, depth = 0;
    // A failed geometry query gives no snapshot, so the caller leaves the list alone.
    if (XGetGeometry (display, root, &rootReturn, &x, &y, &layout.width, &layout.height, &border, &depth) == 0)
        return std::nullopt;

    if (hasCurrentScreenResources (display))
    {
        if (auto* resources = XRRGetScreenResourcesCurrent (display, root))
        {
            layout.timestamp = resources->timestamp;
            layout.configTimestamp = resources->configTimestamp;
            XRRFreeScreenResources (resources);
        }
    }
    return layout;
}
} // namespace

void refreshDisplaysIfChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The layout the framework's list was last built for; the first call
    // rebuilds it too, as the screen may have changed since the framework
    // first read it.
    static std::optional<ScreenLayout> known;
    const auto layout = readScreenLayout();
    // When no snapshot can be read, the kept one stays, so the next readable one is compared with
    // the last real layout.
    if (! layout.has_value() || layout == known)
        return;
    known = layout;
    // getDisplays hands out a const reference, hence the cast to reach refresh.
    const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
}
#else
void refreshDisplaysIfChanged()
{
}
#endif
} // namespace Kestrix::ui
