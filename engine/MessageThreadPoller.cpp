/*
 * On each timer tick on the message thread, runs the stored callback once if any request was
 * raised since the previous tick.
 */
#include "MessageThreadPoller.h"

namespace Kestrix::rt
{
MessageThreadPoller::MessageThreadPoller (std::function<void()> callbackToRun)
    : callback (std::move (callbackToRun))
{
}

MessageThreadPoller::~MessageThreadPoller()
{
    stopTimer();
    pending.store (false, std::memory_order_release);
    callback = nullptr;
}

void MessageThreadPoller::timerCallback()
{
    if (pending.exchange (false, std::memory_order_acq_rel) && callback)
        callback();
}
} // namespace Kestrix::rt
