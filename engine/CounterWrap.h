// Thread stops of the framework near the millisecond counter's wrap.
//
// The framework stops a thread with a time-out by taking counter + time-out,
// in 32 bits, as its deadline and waiting while the counter is not past it. A
// stop that begins within its time-out before the counter wraps (every 49.7
// days of uptime) finds that deadline below the counter at once: the thread
// is killed, the kill's unwinding is swallowed by the framework, and the C
// library ends the process (the host with it). A time-out of -1 never looks at
// the counter. Threads of our own are therefore stopped without a time-out;
// where the framework stops one of its own with a time-out, the stop is held
// back until the counter has wrapped (waitOutCounterWrap): at most the
// time-out and a margin, once in 49.7 days.
#pragma once

#include "MillisecondCounter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

namespace Kestrix::rt
{
// The time-out of the framework's own stop of its timer thread, when the last
// user of the framework in a module (a plug-in's last instance, a program's
// end) shuts it down.
constexpr std::uint32_t timerThreadStopTimeoutMs = 4000;

// How long may pass between a look at the counter and the stop it clears.
constexpr std::uint32_t stopStartMarginMs = 250;

// True when a stop with this time-out, beginning within the margin from now,
// would meet the wrap before its time-out ends.
constexpr bool stopWouldMeetWrap (std::uint32_t now, std::uint32_t timeoutMs) noexcept
{
    return millisecondsUntilWrap (now) <= (std::uint64_t) timeoutMs + stopStartMarginMs;
}

// Returns at once, unless a stop with this time-out beginning now would meet
// the wrap: then it sleeps until the counter has wrapped. Any thread.
inline void waitOutCounterWrap (std::uint32_t timeoutMs)
{
    for (auto now = juce::Time::getMillisecondCounter(); stopWouldMeetWrap (now, timeoutMs);
         now = juce::Time::getMillisecondCounter())
        juce::Thread::sleep ((int) millisecondsUntilWrap (now) + 1);
}

// Holds the framework's shutdown back from stopping its timer thread near the
// wrap. The framework deletes the objects it keeps for its shutdown in the
// reverse order of their making, so a guard made after the timer thread is
// deleted just before it, and waits the wrap out then.
class TimerThreadStopGuard : private juce::DeletedAtShutdown
{
public:
    // Makes sure a guard exists for this run of the framework (the framework
    // must be initialised; the message thread, or one thread at a time). It
    // starts the framework's timer thread first when there is none yet.
    static void ensure()
    {
        if (instance.load() != nullptr)
            return;
        {
            struct Nudge : juce::Timer
            {
                void timerCallback() override {}
            } nudge;
            nudge.startTimer (60000);
            nudge.stopTimer();
        }
        auto* guard = new TimerThreadStopGuard();
        TimerThreadStopGuard* none = nullptr;
        if (! instance.compare_exchange_strong (none, guard))
            delete guard;
    }

    ~TimerThreadStopGuard() override
    {
        TimerThreadStopGuard* self = this;
        instance.compare_exchange_strong (self, nullptr);
        waitOutCounterWrap (timerThreadStopTimeoutMs);
    }

private:
    TimerThreadStopGuard() = default;

    static inline std::atomic<TimerThreadStopGuard*> instance { nullptr };
};
} // namespace Kestrix::rt
