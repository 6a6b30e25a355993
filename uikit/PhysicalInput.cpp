/*
 * Reads the modifier keys and mouse buttons straight from the operating system. Windows uses the
 * asynchronous key state. Other systems use the framework's real-time modifiers, and on Linux and
 * BSD the Super keys are also queried from the X server. now() prefers a provider kept in a
 * function-local static, which ScopedProvider swaps in and later restores.
 */
#if defined(__linux__)
 // Defined before the framework header is included, so the X11 declarations used below are
 // visible.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "PhysicalInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace Kestrix::ui
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// Whether the key with this key symbol is down, from the X server's key map.
// The framework keeps no record of the Super keys, so ask the server directly
// on the display connection the framework's windows use.
bool isXKeyDown (::Display* display, KeySym symbol)
{
    const auto code = XKeysymToKeycode (display, symbol);
    if (code == 0)
        return false;
    // The key map holds one bit per keycode: byte code / 8, bit code % 8. For example, keycode 133
    // is bit 5 of byte 16.
    char keys[32] = {};
    XQueryKeymap (display, keys);
    return (keys[code >> 3] & (1 << (code & 7))) != 0;
}
#endif
} // namespace

PhysicalInputState PhysicalInput::fromSystem()
{
    PhysicalInputState state;
#if JUCE_WINDOWS
    // The high bit of the result is set while the key is down at the moment of the call.
    const auto down = [] (int key) { return (GetAsyncKeyState (key) & 0x8000) != 0; };
    state.ctrl = down (VK_CONTROL);
    state.shift = down (VK_SHIFT);
    state.alt = down (VK_MENU);
    state.leftWindowsKey = down (VK_LWIN);
    state.rightWindowsKey = down (VK_RWIN);
    state.leftButton = down (VK_LBUTTON);
    state.rightButton = down (VK_RBUTTON);
    state.middleButton = down (VK_MBUTTON);
#else
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    state.ctrl = mods.isCtrlDown();
    state.shift = mods.isShiftDown();
    state.alt = mods.isAltDown();
    state.leftButton = mods.isLeftButtonDown();
    state.rightButton = mods.isRightButtonDown();
    state.middleButton = mods.isMiddleButtonDown();
 #if JUCE_LINUX || JUCE_BSD
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        if (auto* display = windowSystem->getDisplay())
        {
            // The X lock is held while the display connection is queried.
            juce::XWindowSystemUtilities::ScopedXLock lock;
            state.leftWindowsKey = isXKeyDown (display, XK_Super_L);
            state.rightWindowsKey = isXKeyDown (display, XK_Super_R);
        }
    }
 #elif JUCE_MAC
    // On macOS the Command key fills both Windows-key fields, since the two sides are not told
    // apart here.
    state.leftWindowsKey = state.rightWindowsKey = mods.isCommandDown();
 #endif
#endif
    return state;
}

PhysicalInput::Provider& PhysicalInput::installed()
{
    static Provider provider;
    return provider;
}

PhysicalInputState PhysicalInput::now()
{
    // An empty provider, which is the default, falls back to the system's reading.
    if (const auto& provider = installed())
        return provider();
    return fromSystem();
}

PhysicalInput::ScopedProvider::ScopedProvider (Provider provider)
    : previous (std::exchange (installed(), std::move (provider)))
{
}

PhysicalInput::ScopedProvider::~ScopedProvider()
{
    installed() = std::move (previous);
}
} // namespace Kestrix::ui
