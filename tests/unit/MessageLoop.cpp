#include "MessageLoop.h"

#include <juce_events/juce_events.h>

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

void pumpMessages (int milliseconds)
{
    pumpMessagesUntil (nullptr, milliseconds);
}
} // namespace testing_support
