/*
 * Interposes the C allocation functions so that each call passes through noteAllocation before
 * glibc's own allocator does the work. A thread-local flag decides whether the call counts, while
 * the total is one atomic shared by the whole process. ScopedAllocationCount resets the total and
 * raises the flag on construction, then lowers the flag on destruction, on the same thread.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

//==============================================================================
// Replacements of the C allocation functions that count while armed.
extern "C"
{
    // glibc's own entry points; calling malloc from the replacement would recurse without end.
    // Blocks still come from glibc's heap, so free needs no replacement.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
}

namespace
{
    thread_local bool allocationCountArmed = false;
    std::atomic<long> allocationCount { 0 };

    inline void noteAllocation() noexcept
    {
        if (allocationCountArmed)
            allocationCount.fetch_add (1, std::memory_order_relaxed);
    }

}

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (block, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}


namespace zavtest
{
ScopedAllocationCount::ScopedAllocationCount() noexcept
{
    // Resets the shared total, so counters must not overlap, whether nested or on two threads.
    allocationCount = 0;
    allocationCountArmed = true;
}

ScopedAllocationCount::~ScopedAllocationCount() noexcept { allocationCountArmed = false; }

long ScopedAllocationCount::count() const noexcept { return allocationCount.load(); }
}
