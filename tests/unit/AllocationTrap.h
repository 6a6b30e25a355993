// Counts heap allocations and frees made by this thread while a trap is armed.
#pragma once

namespace testing_support
{
class AllocationTrap
{
public:
    AllocationTrap();
    ~AllocationTrap();
    int allocations() const;
    int frees() const;

    // Whether malloc and free themselves are counted (they are not in
    // sanitizer builds, where the sanitizer owns malloc: only new and delete).
    static bool seesMalloc() noexcept;

    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;
};
} // namespace testing_support
