#include "MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace juce
{
// The framework's own dispatch step on Linux (its modal loops use the same).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_support
{
namespace
{
// The framework's counter counts from boot and wraps after 49.7 days: time
// spent is the difference, which unsigned arithmetic keeps right across it.
juce::uint32 elapsedSince (juce::uint32 start) { return juce::Time::getMillisecondCounter() - start; }
} // namespace

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (elapsedSince (start) < (juce::uint32) timeoutMilliseconds)
    {
        if (condition && condition())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return condition && condition();
}

bool pumpPostedMessages (int timeoutMilliseconds)
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    return pumpMessagesUntil ([delivered] { return delivered->load(); }, timeoutMilliseconds);
}

bool pumpTimerRound (int periodMs, int timeoutMilliseconds)
{
    struct Probe : juce::Timer
    {
        int ticks = 0;
        void timerCallback() override { ++ticks; }
    } probe;
    probe.startTimer (periodMs);
    const bool ticked = pumpMessagesUntil ([&probe] { return probe.ticks >= 2; }, timeoutMilliseconds);
    probe.stopTimer();
    return ticked;
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! condition())
    {
        if (elapsedSince (start) >= (juce::uint32) timeoutMilliseconds)
            return condition();
        juce::Thread::sleep (1);
    }
    return true;
}

void pumpMessages (int milliseconds)
{
    pumpMessagesUntil (nullptr, milliseconds);
}
} // namespace testing_support
