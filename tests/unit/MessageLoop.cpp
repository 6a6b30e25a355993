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
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (juce::Time::getMillisecondCounter() < end)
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
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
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
