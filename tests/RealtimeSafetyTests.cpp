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
#include "processor/CorvaneZavAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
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

//==============================================================================
// The processor: prepared, then blocks of up to the prepared size, in every
// mode, with the flat defaults and with a busy program.
namespace
{
using Processor = CorvaneZAV::CorvaneZavAudioProcessor;

constexpr int activeChannelParameter = 27, analogParameter = 28, onParameter = 29;

struct Mode
{
    const char* name;
    int channels;
    bool analog;
    float activeChannel; // 0 stereo, 0.5 mid, 1 side
};

const Mode modes[] {
    { "clean mono", 1, false, 0.0f },    { "clean stereo", 2, false, 0.0f },
    { "clean mid/side", 2, false, 0.5f }, { "analog mono", 1, true, 0.0f },
    { "analog stereo", 2, true, 0.0f },  { "analog mid/side", 2, true, 0.5f },
    { "analog side", 2, true, 1.0f },
};

void prepare (Processor& p, const Mode& mode, double rate, int maxBlock, int program)
{
    p.setPlayConfigDetails (mode.channels, mode.channels, rate, maxBlock);
    p.prepareToPlay (rate, maxBlock);
    if (program >= 0)
    {
        // The program's record, with every equaliser parameter written back
        // with its own value, so that the sections carry its settings
        // however program selection treats them.
        p.setCurrentProgram (program);
        p.currentSettings = p.factoryPrograms[program];
        for (int i = 0; i < 27; ++i)
            p.setParameter (i, p.getParameter (i));
    }
    p.setParameter (activeChannelParameter, mode.activeChannel);
    p.setParameter (analogParameter, mode.analog ? 1.0f : 0.0f);
    p.setParameter (onParameter, 1.0f);
}

void fill (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i * (ch + 1))));
}
}

TEST (RealtimeSafety, ProcessBlockAfterPrepareInEveryMode)
{
    for (const auto& mode : modes)
        for (const int program : { -1, 5 })
            for (const int maxBlock : { 512, 480 })
            {
                SCOPED_TRACE (std::string (mode.name) + (program < 0 ? ", defaults" : ", program 5")
                              + ", prepared for " + std::to_string (maxBlock));
                Processor p;
                juce::AudioBuffer<float> buffer (mode.channels, maxBlock);
                juce::MidiBuffer midi;

                const auto r = runWatched ([&] { prepare (p, mode, 44100.0, maxBlock, program); fill (buffer); },
                                           [&]
                {
                    for (const int n : { maxBlock, 1, 37, 0, maxBlock, maxBlock / 2, maxBlock })
                    {
                        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), mode.channels, n);
                        p.processBlock (block, midi);
                    }
                });
                expectClean (r);
            }
}

// Another thread writes every parameter (the Active channel and Analog among
// them, so the mode changes under the audio thread) and changes programs
// while the watched thread processes. The equaliser's framework filters
// guard their coefficients with spin locks, which a setter holds only while
// it stores five numbers; when the audio thread finds one held it spins and,
// after twenty tries, yields. Those yields are reported, not failed: the
// holder never waits for anything while it holds the lock.
TEST (RealtimeSafety, ParameterAndProgramWritesFromAnotherThreadDuringProcessing)
{
    for (const auto& mode : { modes[1], modes[0], modes[5] })
    {
        SCOPED_TRACE (mode.name);
        constexpr int maxBlock = 64;
        Processor p;
        juce::AudioBuffer<float> buffer (mode.channels, maxBlock);
        juce::MidiBuffer midi;
        std::atomic<bool> started { false }, stop { false };
        std::atomic<long> writes { 0 };

        std::thread writer ([&]
        {
            while (! started.load())
                std::this_thread::yield();

            for (int round = 0; ! stop.load(); ++round)
            {
                for (int index = 0; index < 30; ++index)
                    p.setParameter (index, (float) ((round * 7 + index * 3) % 11) / 10.0f);
                p.setParameter (onParameter, 1.0f);
                if (round % 4 == 0)
                    p.setCurrentProgram (round % 11);
                writes.fetch_add (1);
            }
        });

        const auto r = runWatched ([&] { prepare (p, mode, 48000.0, maxBlock, 5); fill (buffer); },
                                   [&]
        {
            started = true;
            for (int i = 0; i < 4000 || writes.load (std::memory_order_relaxed) < 20; ++i)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), mode.channels, 1 + i % maxBlock);
                p.processBlock (block, midi);
            }
        });

        stop = true;
        writer.join();

        EXPECT_TRUE (r.guarded);
        EXPECT_GE (writes.load(), 20);
        EXPECT_EQ (r.allocations, 0);
        EXPECT_EQ (r.locks, 0);
        EXPECT_EQ (r.systemCalls, 0) << "first system call: " << r.firstSystemCall;
        RecordProperty (std::string ("spin-lock yields, ") + mode.name, (int) r.yields);
    }
}
