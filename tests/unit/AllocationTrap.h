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

    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;
};
} // namespace testing_support
