// Real-time safety: once prepared, the audio path allocates nothing, takes no
// lock that can wait and makes no system call. Each case runs the audio work
// on a watched thread (tests/support/RealtimeGuard.h), which counts heap
// allocations, mutex and read/write lock calls, draws from the C library's
// shared random generator, and every system call (the slow path of any lock
// ends in one).

#include "tests/support/RealtimeGuard.h"

#include "dsp/CorvaneZAVFilters.h"
#include "dsp/CorvaneZAVTransfo.h"
#include "dsp/QELHum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <unistd.h>
#include <vector>

using zavtest::RealtimeReport;
using zavtest::runWatched;

namespace
{
void expectClean (const RealtimeReport& r)
{
    EXPECT_TRUE (r.guarded) << "the system-call filter could not be installed";
    EXPECT_EQ (r.allocations, 0);
    EXPECT_EQ (r.locks, 0);
    EXPECT_EQ (r.systemCalls, 0) << "first system call: " << r.firstSystemCall;
    EXPECT_EQ (r.yields, 0);
}
}

//==============================================================================
// The watch itself: each thing an audio thread must not do is seen, and plain
// arithmetic passes.
TEST (RealtimeGuard, SeesEveryKindOfViolation)
{
    struct Case
    {
        const char* what;
        void (*body)();
        long allocations, locks, systemCalls, yields;
    };

    static std::mutex mutex;
    static volatile float sink = 0.0f;
    static char* volatile block = nullptr;

    const Case cases[] {
        { "arithmetic", [] { for (int i = 0; i < 1000; ++i) sink = sink * 0.5f + 1.0f; }, 0, 0, 0, 0 },
        { "operator new", [] { block = new char[100]; delete[] block; }, 1, 0, 0, 0 },
        { "std::vector growth", [] { std::vector<int> v; v.push_back (1); v.push_back (2); }, 2, 0, 0, 0 },
        { "std::mutex", [] { std::lock_guard<std::mutex> lock (mutex); }, 0, 1, 0, 0 },
        { "juce::CriticalSection", [] { juce::CriticalSection cs; const juce::ScopedLock lock (cs); }, 0, 1, 0, 0 },
        { "rand", [] { sink = (float) std::rand(); }, 0, 1, 0, 0 },
        { "getpid", [] { sink = (float) getpid(); }, 0, 0, 1, 0 },
        { "write", [] { (void) ! write (-1, "x", 1); }, 0, 0, 1, 0 },
        { "sched_yield", [] { sched_yield(); }, 0, 0, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = runWatched ([] {}, c.body);
        EXPECT_TRUE (r.guarded);
        EXPECT_EQ (r.allocations, c.allocations);
        EXPECT_EQ (r.locks, c.locks);
        EXPECT_EQ (r.systemCalls, c.systemCalls);
        EXPECT_EQ (r.yields, c.yields);
    }
}

TEST (RealtimeGuard, LeavesTheRandomSequenceUnchanged)
{
    std::srand (7);
    const int a = std::rand(), b = std::rand();
    srandom (7);
    EXPECT_EQ (a, (int) random());
    EXPECT_EQ (b, (int) random());
}

//==============================================================================
// The effects on their own, reserved and prepared, in every form they run.
TEST (RealtimeSafety, EffectsProcessWithoutAllocationLockOrSystemCall)
{
    constexpr int maxBlock = 512;
    CorvaneZAVFilters section;
    CorvaneZAVTransfo transformer;
    QELHum hum;
    std::vector<float> left (maxBlock), right (maxBlock);

    for (const bool saturate : { false, true })
    {
        SCOPED_TRACE (saturate ? "saturated high boost" : "plain high boost");
        const auto r = runWatched ([&]
        {
            section.reserve (maxBlock);
            section.prepareToPlay (48000.0, 2);
            section.setLo (1, 0.7, 0.4);
            section.setHi (4, 0.8, 0.3);
            section.setHiAtten (1, 0.5);
            section.saturateHiBoost = saturate;
            transformer.prepareToPlay (48000.0, 2);
            hum.reserve (maxBlock);
            hum.prepareToPlay (48000.0, 2);

            for (int i = 0; i < maxBlock; ++i)
                left[(size_t) i] = right[(size_t) i] = 10.0f * std::sin (0.05f * (float) i);
        },
        [&]
        {
            for (const int n : { maxBlock, 1, 37, 0, maxBlock })
            {
                float* channels[] { left.data(), right.data() };
                hum.processSamples (channels, n);
                hum.processSamples (left.data(), n, 1);
                section.processSamples (channels, n);
                transformer.processSamples (channels, n);
            }
        });
        expectClean (r);
    }
}
