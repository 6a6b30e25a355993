/*
 * Checks the hover-fade registry: one list shared by every test, with an entry per component that
 * holds its fade amount, whether hovering its children counts, a hover lock and a dragging mark.
 * Controls get an entry by registration or through a lock. Each editor root advances only its own
 * entries with tickHoverFades, given in seconds, and takes them out with removeHoverFadesUnder
 * when it closes. The timed tests show the amount moving 4 per second, so a full fade takes 0.25
 * s, and they open a real window to move the pointer over.
 */
#include "DesktopTestSupport.h"

#include "cabpanel/HoverFadeRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A root standing for one editor's cab view, with two controls inside.
struct Panel : juce::Component
{
    // Two 100 px halves sit side by side, with child inside the right half, so child is a
    // grandchild of the panel and lights right only when right counts its children.
    Panel()
    {
        setSize (200, 100);
        for (auto* c : { &left, &right })
            addAndMakeVisible (c);
        left.setBounds (0, 0, 100, 100);
        right.setBounds (100, 0, 100, 100);
        right.addAndMakeVisible (child);
        child.setBounds (10, 10, 40, 40);
    }

    // The registry is shared by every test, so each panel takes its entries out as it goes and
    // later counts start clean.
    ~Panel() override { removeHoverFadesUnder (*this); }

    juce::Component left, right, child;
};

// An unregistered component reads as -1, so an expectation can tell a missing entry from an amount
// of 0.
float amountOf (const juce::Component& c)
{
    const auto* entry = findHoverFade (c);
    return entry != nullptr ? entry->amount : -1.0f;
}

int entriesOf (const juce::Component& root)
{
    int n = 0;
    for (const auto& entry : hoverFadeRegistry())
        if (auto* c = entry.component.get(); c == &root || root.isParentOf (c))
            ++n;
    return n;
}
} // namespace

TEST (HoverFadeRegistry, RegistrationKeepsOneEntryAndTheFirstChildrenFlag)
{
    Panel panel;
    registerHoverFade (panel.left, false);
    // This second registration is a duplicate: it adds no entry, its true children flag is dropped
    // and the first, false one stays.
    registerHoverFade (panel.left, true);
    EXPECT_EQ (entriesOf (panel), 1);
    EXPECT_FALSE (findHoverFade (panel.left)->includeChildren);

    // A lock on an unregistered component registers it with children counted.
    setHoverLock (panel.right, true);
    // setHoverLock adds the missing entry itself, and with children counted, unlike the false
    // passed to registerHoverFade above.
    ASSERT_NE (findHoverFade (panel.right), nullptr);
    EXPECT_TRUE (findHoverFade (panel.right)->includeChildren);
    EXPECT_TRUE (findHoverFade (panel.right)->hoverLock);
    EXPECT_EQ (entriesOf (panel), 2);
}

TEST (HoverFadeRegistry, UnregisteredComponentsAnswerFromTheHoveredFlag)
{
    juce::Component c;
    // With no entry the answer is the hovered flag as 1 or 0; with one it is the stored amount
    // clamped to 0..1, whatever the flag says.
    EXPECT_EQ (getHoverFade (c, true), 1.0f);
    EXPECT_EQ (getHoverFade (c, false), 0.0f);

    registerHoverFade (c, false);
    findHoverFade (c)->amount = 1.7f;
    EXPECT_EQ (getHoverFade (c, false), 1.0f); // clamped
    findHoverFade (c)->amount = 0.25f;
    EXPECT_EQ (getHoverFade (c, true), 0.25f); // the stored amount, not the flag
    removeHoverFadesUnder (c);
    EXPECT_EQ (findHoverFade (c), nullptr);

    // Drag marks leave components without an entry alone.
    setHoverDragging (c, true);
    EXPECT_EQ (findHoverFade (c), nullptr);
}

TEST (HoverFadeRegistry, DeletedComponentsAndRootsAreRemovedKeepingTheOrder)
{
    Panel first;
    auto second = std::make_unique<Panel>();
    auto loose = std::make_unique<juce::Component>();
    registerHoverFade (first.left, false);
    registerHoverFade (second->left, false);
    registerHoverFade (*loose, false);
    registerHoverFade (first.child, true);
    registerHoverFade (second->child, true);

    loose.reset();
    // loose is deleted without any removal of its own, yet the check below finds no entry of it
    // after the removal under second.
    removeHoverFadesUnder (*second);

    std::vector<juce::Component*> order;
    for (const auto& entry : hoverFadeRegistry())
        if (auto* c = entry.component.get(); c == &first || first.isParentOf (c))
            order.push_back (c);
    // The survivors keep their registration order even though entries of second and loose sat
    // between them.
    EXPECT_EQ (order, (std::vector<juce::Component*> { &first.left, &first.child }));
    EXPECT_EQ (entriesOf (*second), 0);
    for (const auto& entry : hoverFadeRegistry())
        EXPECT_NE (entry.component.get(), nullptr);

    // A tick also drops the entries of deleted components, wherever they are.
    auto gone = std::make_unique<juce::Component>();
    registerHoverFade (*gone, false);
    const auto before = hoverFadeRegistry().size();
    gone.reset();
    tickHoverFades (0.016f, first);
    EXPECT_EQ (hoverFadeRegistry().size(), before - 1);
}

TEST (HoverFadeRegistry, HoverLockKeepsLitAndFadesOutOverAQuarterSecond)
{
    TRAMLO_REQUIRE_DESKTOP();
    Panel panel;
    desktop::Window window (panel);
    window.mouseAway();
    registerHoverFade (panel.right, true);

    setHoverLock (panel.right, true);
    // At 4 per second, 0.125 s takes 0 to 0.5 and another 0.125 s takes it to 1.
    tickHoverFades (0.125f, panel);
    EXPECT_FLOAT_EQ (amountOf (panel.right), 0.5f);
    tickHoverFades (0.125f, panel);
    EXPECT_FLOAT_EQ (amountOf (panel.right), 1.0f);
    tickHoverFades (1.0f, panel);
    EXPECT_FLOAT_EQ (amountOf (panel.right), 1.0f); // the pointer is elsewhere

    setHoverLock (panel.right, false);
    // Unlocked, with the pointer elsewhere, it falls: 1 - 0.1 * 4 = 0.6, then 0.15 s more reaches
    // 0.
    tickHoverFades (0.1f, panel);
    EXPECT_NEAR (amountOf (panel.right), 0.6f, 1e-6);
    tickHoverFades (0.15f, panel);
    EXPECT_NEAR (amountOf (panel.right), 0.0f, 1e-6);

    // A disabled control fades out even when locked.
    setHoverLock (panel.right, true);
    tickHoverFades (0.25f, panel);
    // Disabling the panel also disables right, its child, so 0.125 s takes the locked amount from
    // 1 down to 0.5.
    panel.setEnabled (false);
    tickHoverFades (0.125f, panel);
    EXPECT_FLOAT_EQ (amountOf (panel.right), 0.5f);
}

TEST (HoverFadeRegistry, PointerOverAControlOrItsCountedChildren)
{
    TRAMLO_REQUIRE_DESKTOP();
    Panel panel;
    desktop::Window window (panel);
    registerHoverFade (panel.left, false);
    registerHoverFade (panel.right, true);
    auto childless = std::make_unique<juce::Component>();
    panel.right.addAndMakeVisible (*childless);
    childless->setBounds (60, 60, 30, 30);
    juce::Component inner;
    childless->addAndMakeVisible (inner);
    inner.setBounds (0, 0, 30, 30);
    registerHoverFade (*childless, false);

    window.mouse (panel.left, { 50, 50 });
    tickHoverFades (0.25f, panel);
    EXPECT_FLOAT_EQ (amountOf (panel.left), 1.0f);
    EXPECT_FLOAT_EQ (amountOf (panel.right), 0.0f);

    // Over a child: counted for the right half, not for a control that
    // does not count children.
    window.mouse (inner, { 5, 5 });
    // inner fills childless, which sits in right, so the pointer is below both; only right, which
    // counts children, lights.
    tickHoverFades (0.25f, panel);
    EXPECT_FLOAT_EQ (amountOf (panel.left), 0.0f);
    EXPECT_FLOAT_EQ (amountOf (panel.right), 1.0f);
    EXPECT_FLOAT_EQ (amountOf (*childless), 0.0f);
    childless.reset();
}

TEST (HoverFadeRegistry, ADraggedControlStaysLitUntilTheButtonIsReleased)
{
    TRAMLO_REQUIRE_DESKTOP();
    Panel panel;
    desktop::Window window (panel);
    registerHoverFade (panel.left, false);

    window.mouse (panel.left, { 50, 50 });
    window.mouse (panel.left, { 50, 50 }, desktop::leftButton);
    setHoverDragging (panel.left, true);
    window.mouseAway (desktop::leftButton); // leaves during the drag
    // Though the pointer left with the button held, the dragging mark keeps the amount rising to 1
    // in 0.25 s.
    tickHoverFades (0.25f, panel);
    EXPECT_FLOAT_EQ (amountOf (panel.left), 1.0f);
    EXPECT_TRUE (findHoverFade (panel.left)->dragging);

    // The release is never reported to the control: the tick still ends the drag.
    juce::ModifierKeys::currentModifiers = {};
    // With no button in the current modifiers the tick clears the mark, and the amount falls from
    // 1 to 0.5 in 0.125 s.
    tickHoverFades (0.125f, panel);
    EXPECT_FALSE (findHoverFade (panel.left)->dragging);
    EXPECT_FLOAT_EQ (amountOf (panel.left), 0.5f);
    window.mouseAway();
}

TEST (HoverFadeRegistry, EachViewTicksAndRemovesOnlyItsOwnEntries)
{
    TRAMLO_REQUIRE_DESKTOP();
    Panel first, second;
    desktop::Window w1 (first, { 100, 100 });
    desktop::Window w2 (second, { 400, 100 });
    w1.mouseAway();
    setHoverLock (first.left, true);
    setHoverLock (second.left, true);

    tickHoverFades (0.25f, first);
    EXPECT_FLOAT_EQ (amountOf (first.left), 1.0f);
    EXPECT_FLOAT_EQ (amountOf (second.left), 0.0f);

    tickHoverFades (0.125f, second);
    removeHoverFadesUnder (first); // the first editor closes
    EXPECT_EQ (findHoverFade (first.left), nullptr);
    ASSERT_NE (findHoverFade (second.left), nullptr);
    // second's 0.125 s before the removal and 0.125 s after it add up to 0.25 s, reaching 1.
    tickHoverFades (0.125f, second);
    EXPECT_FLOAT_EQ (amountOf (second.left), 1.0f);
}
