// The per-slot user IR libraries: each cab slot's published bank of user IRs.
// Loading libraries from disk arrives with the loader; until a bank is
// installed and selected, both slots play their factory cabinets and each
// slot's tail is the 0.5 s floor.
#pragma once

#include "UserIRBank.h"

#include <atomic>

class UserCabLibraries
{
public:
    UserCabLibraries() = default;
    ~UserCabLibraries() { shutdown(); }

    // Tail length of a cab slot (1 or 2; any value but 2 means slot 1), in
    // seconds; readable from any thread.
    double getTailSeconds (int cab) const noexcept
    {
        return tailSeconds[cab == 2 ? 1 : 0].load (std::memory_order_acquire);
    }

    // The published bank of a cab slot (1 or 2; any value but 2 means slot 1).
    CabCore::UserIRBank::Record& bankRecord (int cab) noexcept { return banks[cab == 2 ? 1 : 0]; }

    // Stops all background work and drops the callbacks. Idempotent.
    void shutdown() noexcept { shuttingDown.store (true, std::memory_order_release); }
    bool isShutDown() const noexcept { return shuttingDown.load (std::memory_order_acquire); }

private:
    CabCore::UserIRBank::Record banks[2];
    std::atomic<double> tailSeconds[2] { 0.5, 0.5 };
    std::atomic<bool> shuttingDown { false };
};
