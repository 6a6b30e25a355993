/*
 * Checks a poller that runs its callback from timer ticks: raise marks it pending, a tick that
 * finds it pending runs the callback once, and ticks with nothing pending do nothing. Most tests
 * call timerCallback by hand to step the ticks; the others start the real timer and dispatch
 * messages on this thread through the MessageLoop.h helpers.
 */
#include "engine/MessageThreadPoller.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Kestrix::rt::MessageThreadPoller;
using testing_support::pumpMessages;
using testing_support::pumpMessagesUntil;

TEST (MessageThreadPoller, RaisesBetweenTwoTicksRunTheCallbackOnce)
{
    int calls = 0;
    MessageThreadPoller poller ([&] { ++calls; });

    poller.timerCallback();
    EXPECT_EQ (calls, 0) << "nothing was raised";

    poller.raise();
    poller.raise();
    poller.timerCallback();
    EXPECT_EQ (calls, 1);
    poller.timerCallback();
    EXPECT_EQ (calls, 1);
}

TEST (MessageThreadPoller, ARaiseDuringTheCallbackIsServedByTheNextTick)
{
    int calls = 0;
    MessageThreadPoller* self = nullptr;
    MessageThreadPoller poller ([&] {
        if (++calls == 1)
            self->raise();
    });
    // The pointer is set only after construction; the callback reads it on the first tick, which
    // comes later.
    self = &poller;

    poller.raise();
    poller.timerCallback();
    EXPECT_EQ (calls, 1);
    // Still pending after the tick, so the tick's clearing of the mark does not swallow the raise
    // made during the callback.
    EXPECT_TRUE (poller.isPending());
    poller.timerCallback();
    EXPECT_EQ (calls, 2);
    EXPECT_FALSE (poller.isPending());
}

TEST (MessageThreadPoller, RequestFlagsSetBeforeARaiseAreSeenOnTheMessageThread)
{
    // A worker sets a request flag, then raises; the running timer must serve
    // every request exactly as often as it sees the flag set.
    std::atomic<int> requests { 0 };
    std::atomic<bool> requestFlag { false };
    int served = 0;
    MessageThreadPoller poller ([&] {
        if (requestFlag.exchange (false))
            ++served;
    });
    poller.startTimer (1);

    std::thread worker ([&] {
        for (int i = 0; i < 20; ++i)
        {
            requestFlag.store (true);
            poller.raise();
            ++requests;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });
    // The worker stores the flag before each raise, so the tick serving the last raise sees it
    // set; several raises between two ticks merge into one call, hence a count between 1 and 20.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return requests.load() == 20 && ! poller.isPending() && ! requestFlag.load(); }));
    worker.join();
    EXPECT_GE (served, 1);
    EXPECT_LE (served, 20);
    EXPECT_FALSE (requestFlag.load()) << "the last request was served";
}

TEST (MessageThreadPoller, ARaiseWhileStoppedWaitsForTheTimerToStart)
{
    int calls = 0;
    MessageThreadPoller poller ([&] { ++calls; });
    poller.raise();
    pumpMessages (60);
    EXPECT_EQ (calls, 0);

    poller.startTimer (16);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return calls == 1; }));
    poller.stopTimer();
}

TEST (MessageThreadPoller, NoCallbackRunsOnceDestroyed)
{
    std::atomic<int> calls { 0 };
    {
        MessageThreadPoller poller ([&] { ++calls; });
        poller.startTimer (1);
        poller.raise();
    }
    pumpMessages (40);
    EXPECT_EQ (calls.load(), 0);
}
