// Turns requests raised on any thread into one call on the message thread,
// without locks and without posting messages.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace Kestrix::rt
{
class MessageThreadPoller : public juce::Timer
{
public:
    explicit MessageThreadPoller (std::function<void()> callbackToRun);
    ~MessageThreadPoller() override;

    // Any thread. The owner sets its own request flag first, then raises: the
    // tick clears the pending flag before it runs the callback, so a request
    // flag set before the raise is always seen by that callback.
    void raise() noexcept { pending.store (true, std::memory_order_release); }

    bool isPending() const noexcept { return pending.load (std::memory_order_acquire); }
    void clearPending() noexcept { pending.store (false, std::memory_order_release); }

    // Message thread: runs the callback once when anything was raised since
    // the last tick.
    void timerCallback() override;

private:
    std::function<void()> callback;
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadPoller)
};
} // namespace Kestrix::rt
