#pragma once

// Counts heap allocations made by the current thread while a
// ScopedAllocationCount is alive. The C allocation functions are replaced for
// the whole test executable (operator new goes through malloc), but they only
// count on a thread that has armed a counter, so every other test is
// unaffected. Link tests/support/AllocationCounter.cpp into the executable.
namespace zavtest
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    // Allocations on this thread since the counter was armed.
    long count() const noexcept;
};
}
