// Callbacks run on the message thread after a delay, owned by whoever holds
// this object: what has not run when the holder goes is dropped with it. The
// framework's callAfterDelay keeps its timer alive until it fires, past the
// lifetime of the component that asked for it.
#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace Kestrix::ui
{
class DeferredCalls
{
public:
    DeferredCalls() = default;
    ~DeferredCalls() { pending.clear(); }

    void callAfter (int milliseconds, std::function<void()> callback)
    {
        auto call = std::make_unique<Call> (*this, std::move (callback));
        call->startTimer (std::max (1, milliseconds));
        pending.push_back (std::move (call));
    }

    bool isEmpty() const noexcept { return pending.empty(); }

    DeferredCalls (const DeferredCalls&) = delete;
    DeferredCalls& operator= (const DeferredCalls&) = delete;

private:
    struct Call : private juce::Timer
    {
        Call (DeferredCalls& o, std::function<void()> f) : owner (o), callback (std::move (f)) {}
        ~Call() override { stopTimer(); }

        using juce::Timer::startTimer;

        void timerCallback() override
        {
            stopTimer();
            auto run = std::move (callback);
            owner.remove (this); // deletes this call
            if (run)
                run();
        }

        DeferredCalls& owner;
        std::function<void()> callback;
    };

    void remove (Call* call)
    {
        auto it = std::find_if (pending.begin(), pending.end(), [call] (const auto& p) { return p.get() == call; });
        if (it != pending.end())
            pending.erase (it);
    }

    std::vector<std::unique_ptr<Call>> pending;
};
} // namespace Kestrix::ui
