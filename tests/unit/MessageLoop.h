#pragma once

#include <functional>

namespace testing_support
{
// How long a test waits for something an idle machine does at once: enough
// for a machine loaded by other builds and for the sanitizer build.
constexpr int patientMs = 20000;

// Dispatches messages (timer ticks, async updates) on this thread until the
// condition holds, for the given time at most; returns whether it held.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds = patientMs);

// Dispatches until a message posted now has been delivered: every message
// posted before it, from any thread, has then been handled (the queue is first
// in, first out). Timers are not messages: see below. (A hosted plug-in
// without an open editor runs its messages on a thread of its own.)
bool pumpPostedMessages (int timeoutMilliseconds = patientMs);

// Dispatches until every timer with a period of at most periodMs has had a
// turn: a probe of that period ticks twice, and the framework calls each timer
// that is due, the most overdue first, whenever it calls one.
bool pumpTimerRound (int periodMs, int timeoutMilliseconds = patientMs);

// Waits on this thread, dispatching nothing, until the condition holds (work
// of another thread, or the real clock); returns whether it held.
bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds = patientMs);

// Dispatches for about the given time. Only for a test that shows that nothing
// happens meanwhile: one that waits for something waits for it above.
void pumpMessages (int milliseconds);
} // namespace testing_support
