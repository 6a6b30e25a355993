/*
 * Runs queued jobs on one worker thread, all shared state guarded by one mutex. addJob starts the
 * thread if it is not running yet and pushes the job. run takes the front job, runs it with the
 * lock released, then clears running. removeAllJobs and the destructor wait on the changed
 * condition until running is null.
 */
#include "JobThread.h"

#include <stdexcept>

JobThread::JobThread (const juce::String& threadName) : juce::Thread (threadName)
{
    started = startThread();  // tried again with the first job when it fails here
}

JobThread::~JobThread()
{
    removeAllJobs();
    {
        const std::lock_guard<std::mutex> sl (mutex);
        stopping = true;
    }
    changed.notify_all();
    stopThread (-1);  // no time limit
}

void JobThread::addJob (std::unique_ptr<juce::ThreadPoolJob> job)
{
    jassert (job != nullptr);
    {
        const std::lock_guard<std::mutex> sl (mutex);
        jassert (! stopping);
        if (! started)
        {
            if (! startThread())
                throw std::runtime_error ("cannot start the thread \"" + getThreadName().toStdString() + "\"");
            started = true;
        }
        queue.push_back (std::move (job));
    }
    changed.notify_all();
}

int JobThread::getNumJobs() const
{
    const std::lock_guard<std::mutex> sl (mutex);
    return (int) queue.size() + (running != nullptr ? 1 : 0);
}

void JobThread::removeAllJobs()
{
    std::deque<std::unique_ptr<juce::ThreadPoolJob>> removed;  // deleted after the lock is released
    std::unique_lock<std::mutex> sl (mutex);
    removed.swap (queue);
    if (running != nullptr)
        running->signalJobShouldExit();
    changed.wait (sl, [this] { return running == nullptr; });
}

void JobThread::run()
{
    std::unique_lock<std::mutex> sl (mutex);
    for (;;)
    {
        changed.wait (sl, [this] { return stopping || ! queue.empty(); });
        if (stopping)
            return;

        auto job = std::move (queue.front());
        queue.pop_front();
        running = job.get();
        // The lock is dropped while the job runs so addJob, getNumJobs and removeAllJobs do not
        // block behind it; anything runJob throws is swallowed so the loop goes on.
        sl.unlock();

        try
        {
            job->runJob();
        }
        catch (...)
        {
        }

        sl.lock();
        // The job is deleted under the lock before running is cleared, so a removeAllJobs waiter
        // wakes only after the deletion.
        job.reset();
        running = nullptr;
        changed.notify_all();
    }
}
