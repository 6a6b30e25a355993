#pragma once

#include <functional>

namespace testing_support
{
// Dispatches messages (timer ticks, async updates) on this thread for about
// the given time, or until the condition holds.
void pumpMessages (int milliseconds);
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
} // namespace testing_support
