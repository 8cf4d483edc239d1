// The counting allocator that the "allocates nothing" tests rely on.
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// The counter must see allocations inside a scope, through both the C and the
// C++ interface, and nothing outside one; otherwise every "allocates nothing"
// test built on it would pass for the wrong reason.
TEST (AllocationCounter, CountsOnlyInsideAScope)
{
    long inside = 0, afterwards = 0;
    {
        zavtest::ScopedAllocationCount counter;
        auto* block = static_cast<char*> (std::malloc (64));
        auto* numbers = new std::vector<int> (100);
        block[0] = (char) numbers->size();
        EXPECT_NE (block[0], 0);
        delete numbers;
        std::free (block);
        inside = counter.count();
    }
    {
        zavtest::ScopedAllocationCount counter;
        afterwards = counter.count();
    }
    std::vector<int> outside (100);

    EXPECT_GE (inside, 3);
    EXPECT_EQ (afterwards, 0);
    EXPECT_EQ (outside.size(), 100u);
}
}
