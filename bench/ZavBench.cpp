// The product's cost per sample, in process: the floor, each stage of the
// analog chain on its own, and the whole processor over every mode, channel
// layout, sample rate, block size and setting, with the cost of parameter and
// program changes and of silence after a loud passage. Every figure is
// nanoseconds per sample per channel (best of several passes) and a multiple
// of the floor measured in the same run.
//
// No flush-to-zero mode is set: hosts differ there, so denormal numbers cost
// what they cost on the plain floating-point unit.

#include "bench/BenchSupport.h"
#include "dsp/CorvaneZAVFilters.h"
#include "dsp/CorvaneZAVTransfo.h"
#include "dsp/QELHum.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zavbench;

namespace
{
constexpr int repeats = 15;

// The floor's arithmetic arranged two other ways, to show what the
// arrangement costs: one pass over the block per filter (as the framework's
// filters run), and two channels interleaved in one loop.
void printFloorVariants (double floorNs, double& sink)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    juce::AudioBuffer<float> input (2, (int) rate), work;
    fillSignal (input, rate);

    std::printf ("\nThe floor's arithmetic arranged otherwise, 44.1 kHz, blocks of %d\n", block);
    std::printf ("%-46s %9s %8s\n", "arrangement", "ns/s/ch", "x floor");

    juce::IIRFilter filters[2][3];
    double z[2] {};
    for (auto& channel : filters)
    {
        channel[0].setCoefficients (juce::IIRCoefficients::makeHighShelf (rate, 10000.0, 0.7, 0.5f));
        channel[1].setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, 5000.0, 0.6, 2.0f));
        channel[2].setCoefficients (juce::IIRCoefficients::makeLowShelf (rate, 100.0, 0.7, 0.3f));
    }
    std::vector<float> lo ((size_t) block);
    const double e = std::exp (-juce::MathConstants<double>::twoPi * 70.0 / rate);

    const double passesNs = nanosecondsPerSample (work, input, block, repeats, [&] (auto& b, int s, int n)
    {
        using FVO = juce::FloatVectorOperations;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = b.getWritePointer (ch, s);
            FVO::multiply (x, 7.65f, n);
            FVO::multiply (x, 0.8f, n);
            filters[ch][0].processSamples (x, n);
            filters[ch][1].processSamples (x, n);
            double state = z[ch];
            for (int i = 0; i < n; ++i)
            {
                state = (1.0 - e) * (double) x[i] + e * state;
                lo[(size_t) i] = (float) state;
            }
            z[ch] = state;
            FVO::multiply (lo.data(), 2.5f, n);
            filters[ch][2].processSamples (x, n);
            FVO::add (x, lo.data(), n);
            FVO::multiply (x, 0.13071896f, n);
        }
    }, sink);
    std::printf ("%-46s %9.2f %8.2f\n", "one pass per filter, channels in turn", passesNs, passesNs / floorNs);

    // Interleaved: the same fused loop for two channels at once, so that the
    // two channels' dependency chains overlap.
    Floor left, right;
    left.prepare (rate, 1);
    right.prepare (rate, 1);
    const double interleavedNs = nanosecondsPerSample (work, input, block, repeats, [&] (auto& b, int s, int n)
    {
        left.processInterleavedWith (right, b.getWritePointer (0, s), b.getWritePointer (1, s), n);
    }, sink);
    std::printf ("%-46s %9.2f %8.2f\n", "fused, two channels interleaved", interleavedNs, interleavedNs / floorNs);
}

// The stages of the analog chain for stereo at 44.1 kHz in blocks of 512,
// each on its own, in the order the chain runs them.
void printStages (double floorNs, double& sink)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    constexpr int numChannels = 2;
    juce::AudioBuffer<float> input (numChannels, (int) rate), work;
    fillSignal (input, rate);
    input.applyGain (7.65f); // the internal level

    std::printf ("\nStages of the analog chain, stereo, 44.1 kHz, blocks of %d (internal level)\n", block);
    std::printf ("%-46s %9s %8s\n", "stage", "ns/s/ch", "x floor");

    auto row = [&] (const char* name, double ns)
    {
        std::printf ("%-46s %9.2f %8.2f\n", name, ns, ns / floorNs);
    };

    row ("drive, pad and reciprocal (3 vector gains)", nanosecondsPerSample (work, input, block, repeats, [] (auto& b, int s, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            auto* x = b.getWritePointer (ch, s);
            juce::FloatVectorOperations::multiply (x, 7.65f, n);
            juce::FloatVectorOperations::multiply (x, 0.8f, n);
            juce::FloatVectorOperations::multiply (x, 0.13071896f, n);
        }
    }, sink));

    row ("noise, one rand() per sample", nanosecondsPerSample (work, input, block, repeats, [] (auto& b, int s, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            auto* x = b.getWritePointer (ch, s);
            for (int i = 0; i < n; ++i)
                x[i] = (((float) std::rand() * 4.656612873077393e-10f) * 2.0f + -1.0f) * 3.5e-5f + x[i];
        }
    }, sink));

    QELHum hum;
    hum.reserve (block);
    hum.prepareToPlay (rate, numChannels);
    row ("hum, rendered per channel", nanosecondsPerSample (work, input, block, repeats, [&] (auto& b, int s, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            hum.processSamples (b.getWritePointer (ch, s), n, ch);
    }, sink));
    hum.prepareToPlay (rate, numChannels);
    row ("hum, rendered once and added to each channel", nanosecondsPerSample (work, input, block, repeats, [&] (auto& b, int s, int n)
    {
        float* chans[2] = { b.getWritePointer (0, s), b.getWritePointer (1, s) };
        hum.processSamples (chans, n);
    }, sink));

    for (const bool saturate : { false, true })
    {
        CorvaneZAVFilters section;
        section.reserve (block);
        section.prepareToPlay (rate, numChannels);
        section.setLo (0, 0.6, 0.3);
        section.setHi (3, 0.7, 0.4);
        section.setHiAtten (0, 0.3);
        section.saturateHiBoost = saturate;
        row (saturate ? "equaliser section, saturated high boost" : "equaliser section, plain high boost",
             nanosecondsPerSample (work, input, block, repeats, [&] (auto& b, int s, int n)
        {
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                section.processSamples (b.getWritePointer (ch, s), n, ch);
        }, sink));
    }

    row ("clip to +-16", nanosecondsPerSample (work, input, block, repeats, [] (auto& b, int s, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            auto* x = b.getWritePointer (ch, s);
            for (int i = 0; i < n; ++i)
            {
                auto v = x[i];
                v = v < 16.0f ? v : 16.0f;
                x[i] = v > -16.0f ? v : -16.0f;
            }
        }
    }, sink));

    CorvaneZAVTransfo transformer;
    transformer.prepareToPlay (rate, numChannels);
    row ("transformer", nanosecondsPerSample (work, input, block, repeats, [&] (auto& b, int s, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            transformer.processSamples (b.getWritePointer (ch, s), n, ch);
    }, sink));
}
}

int main (int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp (argv[1], "--quick") == 0;
    juce::ignoreUnused (quick);
    double sink = 0.0;

    // The floor, mono, 44.1 kHz, blocks of 512: the unit of every ratio.
    juce::AudioBuffer<float> input (1, 44100), work;
    fillSignal (input, 44100.0);
    Floor floor;
    floor.prepare (44100.0, 1);
    const double floorNs = nanosecondsPerSample (work, input, 512, repeats, [&] (auto& b, int s, int n)
    {
        floor.process (b, s, n);
    }, sink);

    std::printf ("Floor (three single-precision biquads, one double one-pole and the gains, fused):\n"
                 "  %.2f ns per sample per channel, mono, 44.1 kHz, blocks of 512\n", floorNs);

    printFloorVariants (floorNs, sink);
    printStages (floorNs, sink);

    std::printf ("\n(checksum %g)\n", sink);
    return 0;
}
