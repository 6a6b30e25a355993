/*
 * Counts, per thread, the heap allocations, frees and held bytes made while an AllocationTrap is
 * armed. Outside sanitizer builds it replaces malloc, calloc, realloc, free and the aligned
 * allocators. These forward to glibc's __libc_* functions and measure each block with
 * malloc_usable_size. In those builds, operator new goes through std::malloc, so each allocation
 * is counted once, in the malloc layer. In sanitizer builds only operator new and delete count,
 * and no bytes are tracked. Creating a trap resets this thread's counters and arms it, and
 * destroying it disarms it.
 */
#include "AllocationTrap.h"

#include <cstdlib>
#include <new>

#include <malloc.h>

#include "tests/common/SanitizedBuild.h"

#ifdef TRAMLO_SANITIZED_BUILD
 #define TRAMLO_TRAP_MALLOC 0  // the sanitizers own malloc: count operator new only
#else
 #define TRAMLO_TRAP_MALLOC 1
#endif

namespace
{
// The state is thread_local, so allocations on other threads never reach this thread's counts.
thread_local bool armed = false;
thread_local int allocationCount = 0;
thread_local int freeCount = 0;
thread_local long long heldBytes = 0;
thread_local long long peakHeldBytes = 0;

// A place to break in a debugger to see who allocated while armed.
[[gnu::noinline]] void trappedAllocationOrFree() { asm volatile (""); }

void countAllocation()
{
    if (armed)
    {
        ++allocationCount;
        trappedAllocationOrFree();
    }
}

void countFree (void* p)
{
    // Freeing null is not counted.
    if (p != nullptr && armed)
    {
        ++freeCount;
        trappedAllocationOrFree();
    }
}
} // namespace

#if TRAMLO_TRAP_MALLOC
// What a block the heap gave out adds to (or, freed, takes from) the bytes
// held.
static void hold (void* p, int sign)
{
    if (p != nullptr && armed)
    {
        // The usable size can be larger than the size requested, so bytes are counted as the heap
        // gave them.
        heldBytes += sign * (long long) malloc_usable_size (p);
        if (heldBytes > peakHeldBytes)
            peakHeldBytes = heldBytes;
    }
}

static void* held (void* p)
{
    hold (p, 1);
    return p;
}

// The framework allocates with malloc as well as with new: trap both.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) { countAllocation(); return held (__libc_malloc (size)); }
void* calloc (std::size_t n, std::size_t size) { countAllocation(); return held (__libc_calloc (n, size)); }
void* realloc (void* p, std::size_t size)
{
    countAllocation();
    // The old block's bytes are taken off before it may move or be freed.
    hold (p, -1);
    void* moved = __libc_realloc (p, size);
    // If realloc fails with a nonzero size, the old block is still live, so its bytes are counted
    // again. With size 0, the result is taken as it is.
    return held (moved != nullptr || size == 0 ? moved : p);
}
// The block's size is read before __libc_free, while the block still exists.
void free (void* p) { countFree (p); hold (p, -1); __libc_free (p); }
void* aligned_alloc (std::size_t alignment, std::size_t size) { countAllocation(); return held (__libc_memalign (alignment, size)); }
void* memalign (std::size_t alignment, std::size_t size) { countAllocation(); return held (__libc_memalign (alignment, size)); }
int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    countAllocation();
    // On failure, *out is left untouched.
    void* p = held (__libc_memalign (alignment, size));
    if (p == nullptr)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace
{
void* allocate (std::size_t size)
{
   #if ! TRAMLO_TRAP_MALLOC
    countAllocation();
   #endif
    // A zero-size request is raised to 1, so that new still returns a distinct non-null pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// When malloc is trapped, counting is left to the malloc layer; counting here as well would count
// each allocation twice.
void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
   #if ! TRAMLO_TRAP_MALLOC
    countAllocation();
   #endif
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a multiple of the alignment. For example, 100 bytes at
    // alignment 64 becomes (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void release (void* p)
{
   #if ! TRAMLO_TRAP_MALLOC
    countFree (p);
   #endif
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn bad_alloc into a null return.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
// Every delete form ignores its size and alignment, because both allocation paths return blocks
// that std::free releases.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace testing_support
{
AllocationTrap::AllocationTrap()
{
    // The counters belong to the thread, not to the trap, so each new trap starts them from zero.
    allocationCount = 0;
    freeCount = 0;
    heldBytes = 0;
    peakHeldBytes = 0;
    armed = true;
}

AllocationTrap::~AllocationTrap() { armed = false; }
int AllocationTrap::allocations() const { return allocationCount; }
int AllocationTrap::frees() const { return freeCount; }
std::size_t AllocationTrap::peakBytes() const { return (std::size_t) peakHeldBytes; }
} // namespace testing_support

// This is fixed at compile time by TRAMLO_TRAP_MALLOC.
bool testing_support::AllocationTrap::seesMalloc() noexcept
{
    return TRAMLO_TRAP_MALLOC != 0;
}
