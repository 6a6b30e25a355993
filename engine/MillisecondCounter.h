// Times on the framework's millisecond counter (juce::Time::getMillisecondCounter
// and the UI clock's millisecondCounter): a 32-bit count of milliseconds since
// the computer started. It passes 2^31 after 24.9 days and wraps to 0 after
// 49.7 days, so times are never compared by size or as a signed difference:
// a span is the unsigned difference now - start, which is right across the
// wrap for any span shorter than 49.7 days. Every counter value, 0 included,
// is a valid time; "no deadline yet" is a state of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace Kestrix::rt
{
// Milliseconds from start to now, two readings of the counter.
constexpr std::uint32_t millisecondsSince (std::uint32_t start, std::uint32_t now) noexcept
{
    return now - start;
}

// Milliseconds from now until the counter next wraps to 0: 1 to 2^32.
constexpr std::uint64_t millisecondsUntilWrap (std::uint32_t now) noexcept
{
    return (std::uint64_t { 1 } << 32) - now;
}

// A deadline some milliseconds after a reading of the counter, or none.
// Message thread (or one thread) only.
class CounterDeadline
{
public:
    // The deadline lies lengthMs after now.
    void set (std::uint32_t now, std::uint32_t lengthMs) noexcept
    {
        start = now;
        length = lengthMs;
    }

    void clear() noexcept { start.reset(); }

    // True from the moment it was set until lengthMs have passed.
    bool isAhead (std::uint32_t now) const noexcept
    {
        return start.has_value() && millisecondsSince (*start, now) < length;
    }

private:
    std::optional<std::uint32_t> start;
    std::uint32_t length = 0;
};

// The same as one lock-free word that any thread may raise or read: the start
// and the length share a 64-bit atomic, and a length of 0 is no deadline.
class AtomicCounterDeadline
{
public:
    // Moves the deadline to lengthMs after now unless it already lies later.
    void raise (std::uint32_t now, std::uint32_t lengthMs) noexcept
    {
        auto current = word.load();
        while (remaining (current, now) < lengthMs && ! word.compare_exchange_weak (current, pack (now, lengthMs)))
        {
        }
    }

    void clear() noexcept { word.store (0); }

    bool isAhead (std::uint32_t now) const noexcept { return remaining (word.load(), now) > 0; }

private:
    static constexpr std::uint64_t pack (std::uint32_t start, std::uint32_t lengthMs) noexcept
    {
        return ((std::uint64_t) lengthMs << 32) | start;
    }

    // Milliseconds left until the deadline, 0 when it has passed or there is none.
    static constexpr std::uint32_t remaining (std::uint64_t packed, std::uint32_t now) noexcept
    {
        const auto lengthMs = (std::uint32_t) (packed >> 32);
        const auto elapsed = millisecondsSince ((std::uint32_t) packed, now);
        return elapsed < lengthMs ? lengthMs - elapsed : 0;
    }

    std::atomic<std::uint64_t> word { 0 };
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
};
} // namespace Kestrix::rt
