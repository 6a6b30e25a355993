// Components on a real desktop window (under the test command's X server) and
// mouse input sent through their window, for the behaviour that needs a
// showing component: hover, drags and the mouse-over tests of painting code.
#pragma once

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace desktop
{
inline bool available()
{
    static const bool ok = std::getenv ("DISPLAY") != nullptr && uitest::desktopWindowsWork()
                           && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    return ok;
}

// Skips the current test, with a reason, when no X display is available.
#define TRAMLO_REQUIRE_DESKTOP()                                                \
    do                                                                          \
    {                                                                           \
        if (! desktop::available())                                             \
            GTEST_SKIP() << "needs an X display with a window manager (the test command starts one)"; \
    } while (false)

// Shows a component in a window of its own for as long as this exists.
class Window
{
public:
    explicit Window (juce::Component& c, juce::Point<int> topLeft = { 100, 100 }) : component (c)
    {
        component.setTopLeftPosition (topLeft);
        component.setVisible (true);
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    }

    ~Window()
    {
        juce::ModifierKeys::currentModifiers = {};
        if (component.isOnDesktop())
            component.removeFromDesktop();
    }

    juce::ComponentPeer& peer() const { return *component.getPeer(); }

    // Mouse input at a point of target (a component inside the window), with
    // the given buttons and keys held. The pointer is moved there too, as the
    // mouse-over tests read the live pointer position.
    void mouse (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods = {})
    {
        const auto inWindow = component.getLocalPoint (&target, local).toFloat();
        juce::Desktop::setMousePosition (component.localPointToGlobal (inWindow.toInt()));
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::Time::currentTimeMillis());
    }

    // The pointer leaves the window (to a point far outside it).
    void mouseAway (juce::ModifierKeys mods = {})
    {
        const juce::Point<int> outside (-100, -100);
        juce::Desktop::setMousePosition (component.localPointToGlobal (outside));
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, outside.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::Time::currentTimeMillis());
    }

private:
    juce::Component& component;
};

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace desktop
