// The one place in the test executable that replaces the C library's
// allocator: every allocation is forwarded to the C library's own functions,
// and counted while the calling thread has an AllocationCounter::Scope open.

#include "tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local int openScopes = 0;
    thread_local long allocations = 0;

    inline void noteAllocation() noexcept
    {
        if (openScopes > 0)
            ++allocations;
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

    void free (void* block) noexcept
    {
        __libc_free (block);
    }
}

namespace AllocationCounter
{
    Scope::Scope() noexcept : startCount (allocations) { ++openScopes; }
    Scope::~Scope() noexcept { --openScopes; }
    long Scope::count() const noexcept { return allocations - startCount; }
}

namespace
{
// The counter must see allocations inside a scope, through both the C and the
// C++ interface, and nothing outside one; otherwise every "allocates nothing"
// test built on it would pass for the wrong reason.
TEST (AllocationCounter, CountsOnlyInsideAScope)
{
    long inside = 0, afterwards = 0;
    {
        AllocationCounter::Scope scope;
        auto* block = static_cast<char*> (std::malloc (64));
        auto* numbers = new std::vector<int> (100);
        block[0] = (char) numbers->size();
        EXPECT_NE (block[0], 0);
        delete numbers;
        std::free (block);
        inside = scope.count();
    }
    {
        AllocationCounter::Scope scope;
        afterwards = scope.count();
    }
    std::vector<int> outside (100);

    EXPECT_GE (inside, 3);
    EXPECT_EQ (afterwards, 0);
    EXPECT_EQ (outside.size(), 100u);
}
}
