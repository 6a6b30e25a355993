/*
 * Keeps the process-wide list of hover fades and moves each entry's amount toward lit (1) or unlit
 * (0). Entries are found by a linear search on the component pointer; setHoverLock registers a
 * component on demand, tickHoverFades steps the entries under one root per animation tick and
 * repaints the ones that changed, and removeHoverFadesUnder drops a subtree's entries. Pointers
 * handed out by findHoverFade point into the vector, so any later registration or erase can leave
 * them dangling.
 */
#include "HoverFadeRegistry.h"

#include <algorithm>
#include <cmath>

namespace
{
// A full fade takes a quarter of a second.
constexpr float fadePerSecond = 4.0f;
// Amount changes at or below this do not repaint; a normal 16 ms step moves 0.064, so only the
// last sliver of a fade is skipped.
constexpr float repaintThreshold = 0.001f;

bool isRootOrInside (const juce::Component& component, const juce::Component& root)
{
    return &component == &root || root.isParentOf (&component);
}
} // namespace

std::vector<HoverFadeEntry>& hoverFadeRegistry()
{
    static std::vector<HoverFadeEntry> registry;
    return registry;
}

HoverFadeEntry* findHoverFade (const juce::Component& component)
{
    for (auto& entry : hoverFadeRegistry())
        if (entry.component.get() == &component)
            return &entry;
    return nullptr;
}

void registerHoverFade (juce::Component& component, bool includeChildren)
{
    if (findHoverFade (component) != nullptr)
        return;

    HoverFadeEntry entry;
    entry.component = &component;
    entry.includeChildren = includeChildren;
    hoverFadeRegistry().push_back (entry);
}

float getHoverFade (const juce::Component& component, bool hovered)
{
    if (const auto* entry = findHoverFade (component))
        return juce::jlimit (0.0f, 1.0f, entry->amount);
    return hovered ? 1.0f : 0.0f;
}

void setHoverLock (juce::Component& component, bool locked)
{
    auto* entry = findHoverFade (component);
    if (entry == nullptr)
    {
        registerHoverFade (component, true);
        // Looked up again because registerHoverFade returns nothing and its push_back may have
        // moved every entry.
        entry = findHoverFade (component);
    }
    entry->hoverLock = locked;
    component.repaint();
}

void setHoverDragging (juce::Component& component, bool dragging)
{
    if (auto* entry = findHoverFade (component))
        entry->dragging = dragging;
}

void tickHoverFades (float dtSeconds, juce::Component& root)
{
    auto& registry = hoverFadeRegistry();
    const bool anyButtonHeld = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();

    // Walks from the back so that erasing entry i shifts only entries already visited.
    for (auto i = registry.size(); i-- > 0;)
    {
        auto& entry = registry[i];
        auto* component = entry.component.get();
        if (component == nullptr)
        {
            registry.erase (registry.begin() + (std::ptrdiff_t) i);
            continue;
        }
        if (! isRootOrInside (*component, root))
            continue;

        // A disabled or hidden control fades out even while hover-locked or dragged.
        const bool live = component->isEnabled() && component->isShowing();

        // A drag whose end was never reported must not keep a control lit.
        if (! live || ! component->isMouseButtonDown (false) || ! anyButtonHeld)
            entry.dragging = false;

        float target = 0.0f;
        if (live)
        {
            if (entry.hoverLock || entry.dragging || component->isMouseOver (entry.includeChildren))
                target = 1.0f;
        }

        // A negative dt gives no step. For example, dt 0.016 gives a step of 0.064, so a fade from
        // 0 reaches 1 in 16 ticks, about 0.25 s.
        const float maxStep = fadePerSecond * juce::jmax (0.0f, dtSeconds);
        const float previous = entry.amount;
        entry.amount = previous < target ? juce::jmin (target, previous + maxStep)
                                         : juce::jmax (target, previous - maxStep);
        if (std::abs (entry.amount - previous) > repaintThreshold)
            component->repaint();
    }
}

void removeHoverFadesUnder (juce::Component& root)
{
    auto& registry = hoverFadeRegistry();
    // std::remove_if keeps the survivors in their registration order.
    registry.erase (std::remove_if (registry.begin(), registry.end(),
                                    [&root] (const HoverFadeEntry& entry)
                                    {
                                        const auto* component = entry.component.get();
                                        return component == nullptr || isRootOrInside (*component, root);
                                    }),
                    registry.end());
}
