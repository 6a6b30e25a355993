/*
 * Fades an owned content component and a black backdrop in or out along a smoothstep curve, driven
 * by a 16 ms timer. beginOpenTransition takes the backdrop over from any sibling host that draws
 * one, starting from that sibling's level so the dimming does not jump. beginCloseTransition hands
 * the backdrop back to the top-most sibling that is not closing. The close completion runs once,
 * after the fade has ended.
 */
#include "ModalTransitionHost.h"

#include "UiClock.h"

namespace Kestrix::ui
{
ModalTransitionHost::ModalTransitionHost (juce::Component* contentToOwn)
    : content (contentToOwn)
{
    setOpaque (false);
    // Takes clicks on itself and its children, so while it covers the parent, clicks do not reach
    // the components beneath.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        // The content starts invisible; the open transition fades it in.
        content->setAlpha (0.0f);
    }
}

ModalTransitionHost::~ModalTransitionHost()
{
    stopTimer();
    // The look-and-feel usually belongs to the content, which goes next
    // (a no-op when none is set).
    setLookAndFeel (nullptr);
    onTransitionDone = nullptr;
    content.reset();
}

void ModalTransitionHost::beginOpenTransition()
{
    if (auto* parent = getParentComponent())
    {
        // A sibling that draws the backdrop passes its current level to this host and stops
        // drawing. With no such sibling, this host starts from its stored start level, initially
        // 0.
        for (auto* child : parent->getChildren())
        {
            auto* other = dynamic_cast<ModalTransitionHost*> (child);
            if (other == nullptr || other == this || ! other->drawsBackdrop)
                continue;

            backdropLevelAtStart = other->backdropLevel;
            other->drawsBackdrop = false;
            other->repaint();
        }
    }

    backdropLevel = backdropLevelAtStart;
    transitionStartMs = Clock::nowMs();
    startTimer (tickMs);
}

void ModalTransitionHost::beginCloseTransition (std::function<void()> completion)
{
    if (isClosing)
        return;

    isClosing = true;
    onTransitionDone = std::move (completion);
    // Fades out from wherever the content and backdrop are now, so closing midway through opening
    // does not jump.
    contentAlphaAtStart = content != nullptr ? content->getAlpha() : 0.0f;
    backdropLevelAtStart = backdropLevel;

    if (drawsBackdrop)
    {
        if (auto* parent = getParentComponent())
        {
            // Searches from the top of the z-order for the newest host that is not closing. That
            // host takes the backdrop at this host's current level, and this host stops drawing
            // one.
            for (int i = parent->getNumChildComponents(); --i >= 0;)
            {
                auto* other = dynamic_cast<ModalTransitionHost*> (parent->getChildComponent (i));
                if (other == nullptr || other == this || other->isClosing)
                    continue;

                other->drawsBackdrop = true;
                other->backdropLevel = backdropLevel;
                other->backdropLevelAtStart = backdropLevel;
                drawsBackdrop = false;
                other->repaint();
                break;
            }
        }
    }

    if (content != nullptr)
        content->setEnabled (false);

    transitionStartMs = Clock::nowMs();
    startTimer (tickMs);
}

int ModalTransitionHost::backdropByte() const noexcept
{
    if (! drawsBackdrop)
        return -1;
    const float a = backdropAlpha * backdropLevel;
    // For example, level 1 gives 0.55 × 255 = 140.25, which rounds to 140; level 0.5 gives 70.
    return a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f);
}

void ModalTransitionHost::paint (juce::Graphics& g)
{
    const auto alpha = backdropByte();
    if (alpha < 0)
        return;
    g.fillAll (juce::Colour::fromRGBA (0, 0, 0, static_cast<juce::uint8> (alpha)));
}

void ModalTransitionHost::timerCallback()
{
    // Progress e runs from 0 to 1 over 250 ms. f = 3e² − 2e³ eases in and out; for example, e =
    // 0.25 gives 0.15625 and e = 0.5 gives 0.5.
    const double e = juce::jlimit (0.0, 1.0, (Clock::nowMs() - transitionStartMs) / transitionMs);
    const auto f = static_cast<float> (e * e * (3.0 - 2.0 * e));

    // The content repaints itself when its opacity changes; the host only
    // when the dimming it draws does.
    if (content != nullptr)
        content->setAlpha (isClosing ? (1.0f - f) * contentAlphaAtStart : f);

    const auto backdropBefore = backdropByte();
    // Opening raises the level from its start value towards 1, and closing lowers it to 0.
    backdropLevel = isClosing ? (1.0f - f) * backdropLevelAtStart
                              : backdropLevelAtStart + (1.0f - backdropLevelAtStart) * f;
    // Comparing the painted bytes skips repaints on ticks where the dimming would look the same.
    if (backdropByte() != backdropBefore)
        repaint();

    if (e < 1.0)
        return;

    // Opening has no completion; the timer simply stops once progress reaches 1.
    stopTimer();
    if (isClosing)
    {
        // Moved out first: the completion usually deletes this host.
        auto done = std::move (onTransitionDone);
        onTransitionDone = nullptr;
        if (done)
            done();
    }
}
} // namespace Kestrix::ui
