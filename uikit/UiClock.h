// The one millisecond clock behind every fade, flash, hold time and tick of the
// editor. It reads the framework's high-resolution counter; tests install a
// manual clock and step it, so timing is checked without sleeping.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace Kestrix::ui
{
class Clock
{
public:
    // Milliseconds, high resolution (the framework's hi-res counter).
    static double nowMs() noexcept
    {
        auto& s = state();
        if (s.manual.load (std::memory_order_acquire))
            return s.manualNow.load (std::memory_order_acquire);
        return juce::Time::getMillisecondCounterHiRes();
    }

    // The same time as a wrapping 32-bit millisecond counter, for the places
    // that keep their start times as the framework's millisecond counter.
    static juce::uint32 millisecondCounter() noexcept
    {
        return static_cast<juce::uint32> (static_cast<juce::uint64> (nowMs()));
    }

private:
    friend class ManualClock;

    struct State
    {
        std::atomic<bool> manual { false };
        std::atomic<double> manualNow { 0.0 };
    };

    static State& state() noexcept
    {
        static State s;
        return s;
    }
};

// Replaces the clock while it exists: time stands still until advanced.
class ManualClock
{
public:
    explicit ManualClock (double startMs = 1000.0) noexcept
    {
        auto& s = Clock::state();
        s.manualNow.store (startMs);
        s.manual.store (true, std::memory_order_release);
    }

    ~ManualClock() { Clock::state().manual.store (false, std::memory_order_release); }

    void advance (double ms) noexcept { set (now() + ms); }
    void set (double ms) noexcept { Clock::state().manualNow.store (ms, std::memory_order_release); }
    double now() const noexcept { return Clock::state().manualNow.load(); }

    ManualClock (const ManualClock&) = delete;
    ManualClock& operator= (const ManualClock&) = delete;
};
} // namespace Kestrix::ui
