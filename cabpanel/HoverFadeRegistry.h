// The hover fades of the cab panel's controls.
//
// One process-wide list holds a fade amount (0..1) for every registered
// control; the cab view's 16 ms timer advances the amounts of the controls
// inside it and painting code reads them. A control stays lit while the
// pointer is over it, while it is hover-locked (a menu it opened is showing)
// or while it is dragged, and fades over 250 ms.
//
// Message thread only, without a lock; only the first creation of the list is
// guarded. The list is shared by every editor in the process, so each cab view
// ticks and removes only the entries inside itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct HoverFadeEntry
{
    juce::WeakReference<juce::Component> component; // null once the component is deleted
    bool includeChildren = false;                    // the mouse over a child counts as hover
    bool hoverLock = false;                          // keep lit regardless of the mouse
    bool dragging = false;                           // keep lit while a drag runs
    float amount = 0.0f;                             // the current fade
};

// The list, in registration order; created empty on first use.
std::vector<HoverFadeEntry>& hoverFadeRegistry();

// Appends an entry for the component unless it has one (the first
// registration decides whether children count).
void registerHoverFade (juce::Component& component, bool includeChildren);

// The component's fade amount, clamped to 0..1; for a component without an
// entry, 1 when hovered is true, else 0.
float getHoverFade (const juce::Component& component, bool hovered);

// Keeps the component lit (or lets it fade), registering it first, with
// children counted, when it has no entry; repaints it.
void setHoverLock (juce::Component& component, bool locked);

// Marks a drag of the component as running or over. A component without an
// entry is left alone.
void setHoverDragging (juce::Component& component, bool dragging);

// The component's entry, or null.
HoverFadeEntry* findHoverFade (const juce::Component& component);

// One animation step of dtSeconds for the entries of root and the components
// inside it; entries of deleted components are dropped.
void tickHoverFades (float dtSeconds, juce::Component& root);

// Erases the entries of root, of every component inside it and of deleted
// components, keeping the order of the others.
void removeHoverFadesUnder (juce::Component& root);
