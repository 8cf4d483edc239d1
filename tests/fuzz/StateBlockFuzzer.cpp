// Fuzz target for the state reader: any bytes a host may hand to
// setStateInformation. Besides what the sanitizers catch (crashes, reads out
// of bounds, undefined behaviour) and what libFuzzer catches (hangs, memory
// blow-ups), it checks that:
// - a block that is not applied leaves every parameter exactly as it was;
// - an applied block gives the same parameters whenever it is applied;
// - the block written after a restore restores those parameters again.
#include "processor/CorvaneZavAudioProcessor.h"
#include "processor/StateBlock.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using Processor = CorvaneZAV::CorvaneZavAudioProcessor;

juce::String shortName (const Processor& p, int index) { return p.getParameterShortName (index); }

bool readInto (Processor& p, const void* data, size_t size)
{
    return CorvaneZAV::StateBlock::read (p, [&p] (int i) { return shortName (p, i); }, data, (int) size);
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
std::array<float, 30> parametersOf (Processor& p)
{
    std::array<float, 30> values {};
    for (int i = 0; i < 30; ++i)
        values[(size_t) i] = p.getParameter (i);
    return values;
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

bool sameBits (const std::array<float, 30>& a, const std::array<float, 30>& b)
{
    return std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

// The pads read back through a decibel conversion, so equal up to rounding;
// a NaN is written as "nan" or "-nan" and read back as a NaN of either sign.
bool sameUpToPadRounding (const std::array<float, 30>& a, const std::array<float, 30>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::memcmp (&a[i], &b[i], sizeof (float)) == 0 || (std::isnan (a[i]) && std::isnan (b[i])))
            continue;

        const bool isPad = i == 8 || i == 17 || i == 26;
        if (! isPad || ! (std::abs (a[i] - b[i]) <= 1.0e-5f * std::max (1.0f, std::abs (a[i]))))
            return false;
    }
    return true;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    // The processor's own entry point, as a host calls it ...
    Processor restored;
    restored.millisecondCounter = [] { return 1234u; };
    const auto before = parametersOf (restored);
    restored.setStateInformation (data, (int) size);
    const auto after = parametersOf (restored);
    check (restored.lastStateRestoreTime == 1234u, "the restore time was not recorded");

    // ... and the reader on a second instance, which tells whether it applied.
    Processor again;
    const bool applied = readInto (again, data, size);

    if (! applied)
    {
        check (sameBits (before, after), "a block that was not applied changed a parameter");
        return 0;
    }

    check (sameBits (parametersOf (again), after), "the same block applied twice gave different parameters");

    juce::MemoryBlock written;
    restored.getStateInformation (written);
    Processor copy;
    check (readInto (copy, written.getData(), written.getSize()), "the block written after a restore was rejected");
    check (sameUpToPadRounding (parametersOf (copy), after),
           "the block written after a restore did not restore the same parameters");
    return 0;
}
