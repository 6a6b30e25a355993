// One background thread that runs jobs one after another, in the order they
// were added, and is stopped and joined without a time limit.
//
// The framework's thread pool stops its threads with time-outs (500 ms, and
// 5 s for jobs when it is destroyed), and its thread stops judge a time-out
// on the 32-bit millisecond counter: a stop that begins within its time-out
// before the counter wraps (every 49.7 days of uptime) is taken as timed out
// at once and the thread is killed, which ends the host. Nothing here waits
// with a time-out.
//
// Jobs are the framework's juce::ThreadPoolJob: runJob is called once (what
// it returns is not looked at), and a job asked to stop sees shouldExit().
#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class JobThread : private juce::Thread
{
public:
    explicit JobThread (const juce::String& threadName);
    // Removes every job (see removeAllJobs), then stops and joins the thread.
    ~JobThread() override;

    JobThread (const JobThread&) = delete;
    JobThread& operator= (const JobThread&) = delete;

    // Queues the job; it is deleted once it has run or has been removed.
    // Throws when the thread cannot be started (the job is then deleted).
    void addJob (std::unique_ptr<juce::ThreadPoolJob> job);

    // The jobs queued or running.
    int getNumJobs() const;

    // Deletes the queued jobs without running them, asks the running one to
    // stop (signalJobShouldExit) and waits, without a time limit, until it
    // has finished and been deleted.
    void removeAllJobs();

private:
    void run() override;

    mutable std::mutex mutex;
    std::condition_variable changed;  // a job was added or finished, or the thread is to stop
    std::deque<std::unique_ptr<juce::ThreadPoolJob>> queue;
    juce::ThreadPoolJob* running = nullptr;
    bool stopping = false;
    bool started = false;

    JUCE_LEAK_DETECTOR (JobThread)
};
