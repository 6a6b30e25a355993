// Shared pieces of the dialog tests: a parent that keeps a dialog stack, key
// delivery the way the window peer does it, and stepping the dialog fades.
#pragma once

#include "uikit/EmbeddedDialog.h"
#include "uikit/UiClock.h"

#include <vector>

namespace dialogtest
{
// A stand-in for the editor: records what registers and unregisters.
class StackParent : public juce::Component,
                    public KexDialog::DialogStack
{
public:
    StackParent() { setSize (992, 640); }

    void registerDialog (juce::Component* host) override { registered.push_back (host); }
    void unregisterDialog (juce::Component* host) override { unregistered.push_back (host); }

    std::vector<juce::Component*> registered;
    std::vector<juce::Component*> unregistered;
};

// The newest dialog host on the parent, or null.
inline KexDialog::EmbeddedDialogHost* topHost (juce::Component& parent)
{
    for (int i = parent.getNumChildComponents(); --i >= 0;)
        if (auto* host = dynamic_cast<KexDialog::EmbeddedDialogHost*> (parent.getChildComponent (i)))
            return host;
    return nullptr;
}

inline int hostCount (juce::Component& parent)
{
    int n = 0;
    for (auto* child : parent.getChildren())
        if (dynamic_cast<KexDialog::EmbeddedDialogHost*> (child) != nullptr)
            ++n;
    return n;
}

// As the window peer delivers a key: to the target, then up its parents until
// one consumes it (or the receiver is deleted).
inline bool deliverKey (juce::Component& target, const juce::KeyPress& key)
{
    for (juce::Component* c = &target; c != nullptr; c = c->getParentComponent())
    {
        juce::Component::SafePointer<juce::Component> alive (c);
        if (c->keyPressed (key) || alive == nullptr)
            return true;
    }
    return false;
}

// Advances the clock and ticks every dialog host on the parent once.
inline void step (Kestrix::ui::ManualClock& clock, juce::Component& parent, double ms)
{
    clock.advance (ms);
    std::vector<juce::Component::SafePointer<Kestrix::ui::ModalTransitionHost>> hosts;
    for (auto* child : parent.getChildren())
        if (auto* host = dynamic_cast<Kestrix::ui::ModalTransitionHost*> (child))
            hosts.emplace_back (host);
    for (auto& host : hosts)
        if (host != nullptr && host->isTimerRunning())
            host->timerCallback();
}

// Steps in 16 ms ticks until the given time has passed.
inline void run (Kestrix::ui::ManualClock& clock, juce::Component& parent, double ms)
{
    for (double t = 0.0; t < ms; t += 16.0)
        step (clock, parent, juce::jmin (16.0, ms - t));
}
} // namespace dialogtest

namespace dialogtest
{
// A mouse event at a point of the component, as its peer would make it.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    const auto p = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, p, now, 1, false);
}

inline juce::MouseWheelDetails wheel (float deltaY, bool smooth)
{
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}
} // namespace dialogtest
