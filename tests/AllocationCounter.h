#pragma once

// Counts the heap allocations that the current thread makes while a scope is
// alive: malloc, calloc and realloc, and everything built on them (operator
// new, the framework's heap blocks). Allocations of other threads, and of this
// thread outside every scope, are not counted, so the other tests of the
// executable run as usual.
namespace AllocationCounter
{
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope() noexcept;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        // Allocations counted since this scope began.
        long count() const noexcept;

    private:
        long startCount;
    };
}
