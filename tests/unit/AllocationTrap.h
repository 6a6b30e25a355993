// Counts heap allocations and frees made by this thread while a trap is armed,
// and the most heap memory it held at once.
#pragma once

#include <cstddef>

namespace testing_support
{
class AllocationTrap
{
public:
    AllocationTrap();
    ~AllocationTrap();
    int allocations() const;
    int frees() const;

    // The most bytes this thread held at once while the trap was armed: what
    // it allocated less what it freed, each block at the size the heap gave
    // it. Counted only where seesMalloc().
    std::size_t peakBytes() const;

    // Whether malloc and free themselves are counted (they are not in
    // sanitizer builds, where the sanitizer owns malloc: only new and delete).
    static bool seesMalloc() noexcept;

    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;
};
} // namespace testing_support
