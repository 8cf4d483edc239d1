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
#include "processor/CorvaneZavAudioProcessor.h"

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
//==============================================================================
// The whole processor.
namespace
{
using Processor = CorvaneZAV::CorvaneZavAudioProcessor;

enum class Layout { mono, stereo, midSide };
const char* layoutName (Layout l) { return l == Layout::mono ? "mono" : l == Layout::stereo ? "stereo" : "mid/side"; }
int layoutChannels (Layout l) { return l == Layout::mono ? 1 : 2; }

// Parameter numbers: block b (0 stereo, 1 mid, 2 side), slot k.
constexpr int parameter (int block, int slot) { return 9 * block + slot; }
constexpr int activeChannelParameter = 27, analogParameter = 28, onParameter = 29;

// Every block flat: no attenuation, no boost, pads at 0 dB.
void setFlat (Processor& p)
{
    for (int b = 0; b < 3; ++b)
    {
        for (const int slot : { 1, 2, 5, 7 })
            p.setParameter (parameter (b, slot), 0.0f);
        p.setParameter (parameter (b, 8), 1.0f);
    }
}

// Whether the current settings hold factory program k's equaliser values.
bool holdsProgram (Processor& p, int k)
{
    for (int b = 0; b < 3; ++b)
    {
        const auto& c = p.currentSettings.channelSettings[b];
        const auto& f = p.factoryPrograms[k].channelSettings[b];
        if ((double) c.hiAtten != (double) f.hiAtten || (double) c.hiBoost != (double) f.hiBoost
            || (double) c.loBoost != (double) f.loBoost || (double) c.loAtten != (double) f.loAtten
            || (int) c.hiFreq != (int) f.hiFreq || (int) c.loFreq != (int) f.loFreq)
            return false;
    }
    return true;
}

// Selects factory program k. Where the selection leaves the record alone,
// the record is copied and every equaliser parameter is written back with
// its own value, which runs the sections' setters.
void selectProgram (Processor& p, int k)
{
    p.setCurrentProgram (k);
    if (holdsProgram (p, k))
        return;

    p.currentSettings = p.factoryPrograms[k];
    for (int i = 0; i < 27; ++i)
        p.setParameter (i, p.getParameter (i));
}

void configure (Processor& p, Layout layout, bool analog, bool busy, double rate, int block)
{
    const int n = layoutChannels (layout);
    p.setPlayConfigDetails (n, n, rate, block);
    p.prepareToPlay (rate, block);
    if (busy)
        selectProgram (p, 5);
    else
        setFlat (p);
    p.setParameter (activeChannelParameter, layout == Layout::midSide ? 0.5f : 0.0f);
    p.setParameter (analogParameter, analog ? 1.0f : 0.0f);
    p.setParameter (onParameter, 1.0f);
}

double processorNs (Layout layout, bool analog, bool busy, double rate, int block, int passes, double& sink)
{
    Processor p;
    configure (p, layout, analog, busy, rate, block);
    const int n = layoutChannels (layout);
    juce::AudioBuffer<float> input (n, (int) rate / 2), work;
    fillSignal (input, rate);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> slice;

    return nanosecondsPerSample (work, input, block, passes, [&] (auto& b, int s, int count)
    {
        slice.setDataToReferTo (b.getArrayOfWritePointers(), n, s, count);
        p.processBlock (slice, midi);
    }, sink);
}

void printProcessorTable (double floorNs, bool quick, double& sink)
{
    const int passes = quick ? 3 : 11;
    const int blocks[] { 32, 512, 4096 };

    std::printf ("\nThe processor (processBlock in process), ns per sample per channel and x floor;\n"
                 "RT = seconds of audio per second of one core, at blocks of 512\n");
    std::printf ("%-8s %-8s %-6s %-5s |%8s %6s |%8s %6s |%8s %6s |%8s\n", "mode", "layout", "rate", "set",
                 "32", "x", "512", "x", "4096", "x", "RT");

    for (const bool analog : { false, true })
        for (const auto layout : { Layout::mono, Layout::stereo, Layout::midSide })
            for (const double rate : { 44100.0, 96000.0 })
                for (const bool busy : { false, true })
                {
                    std::printf ("%-8s %-8s %-6s %-5s", analog ? "analog" : "clean", layoutName (layout),
                                 rate < 50000.0 ? "44.1k" : "96k", busy ? "busy" : "flat");
                    double at512 = 0.0;
                    for (const int block : blocks)
                    {
                        const double ns = processorNs (layout, analog, busy, rate, block, passes, sink);
                        if (block == 512)
                            at512 = ns;
                        std::printf (" |%8.2f %6.2f", ns, ns / floorNs);
                    }
                    std::printf (" |%8.0f\n", 1.0e9 / (at512 * layoutChannels (layout) * rate));
                }
}

// Cost of one call of each kind of change, on a prepared stereo processor at
// 44.1 kHz, alternating two values so that every call does its work.
void printChangeCosts (double& sink)
{
    Processor p;
    configure (p, Layout::stereo, true, true, 44100.0, 512);
    constexpr int calls = 20000;

    auto perCall = [&] (auto&& change)
    {
        return bestNanoseconds (5, [&] { for (int i = 0; i < calls; ++i) change (i); }) / calls;
    };

    std::printf ("\nOne change, stereo, 44.1 kHz (ns per call)\n");
    std::printf ("  Hi attenuation  (setHiAtten)          %9.0f\n", perCall ([&] (int i) { p.setParameter (parameter (0, 1), (i & 1) ? 0.3f : 0.6f); }));
    std::printf ("  Hi boost        (setHi)               %9.0f\n", perCall ([&] (int i) { p.setParameter (parameter (0, 2), (i & 1) ? 0.3f : 0.6f); }));
    std::printf ("  Lo boost        (setLo)               %9.0f\n", perCall ([&] (int i) { p.setParameter (parameter (0, 5), (i & 1) ? 0.3f : 0.6f); }));
    std::printf ("  Pad             (store only)          %9.0f\n", perCall ([&] (int i) { p.setParameter (parameter (0, 8), (i & 1) ? 0.3f : 0.6f); }));
    p.setCurrentProgram (6);
    if (holdsProgram (p, 6))
        std::printf ("  program change  (all nine setters)    %9.0f\n", perCall ([&] (int i) { p.setCurrentProgram ((i & 1) ? 5 : 6); }));
    else
        std::printf ("  program change: setCurrentProgram does not apply programs in this build\n");
    sink += p.getParameter (0);
}

// A loud passage, then silence: the filters' tails decay through the range
// of denormal numbers. Compares the silent blocks' cost, on average and in
// the slowest stretch of 0.1 s, with that of ordinary programme.
void printSilenceAfterLoud (double floorNs, double& sink)
{
    std::printf ("\nSilence after a loud passage, stereo, 44.1 kHz, blocks of 512, busy program\n");
    std::printf ("%-8s %14s %14s %14s\n", "mode", "programme", "silence, mean", "silence, worst");

    for (const bool analog : { false, true })
    {
        constexpr double rate = 44100.0;
        constexpr int block = 512;
        const int stretch = 4410 / block * block;
        Processor p;
        configure (p, Layout::stereo, analog, true, rate, block);

        juce::AudioBuffer<float> programme (2, (int) rate * 2);
        fillSignal (programme, rate);
        juce::MidiBuffer midi;

        const auto run = [&] (juce::AudioBuffer<float>& audio, double* worst)
        {
            juce::AudioBuffer<float> slice;
            double total = 0.0;
            double stretchNs = 0.0;
            for (int s = 0; s + block <= audio.getNumSamples(); s += block)
            {
                slice.setDataToReferTo (audio.getArrayOfWritePointers(), 2, s, block);
                const double ns = bestNanoseconds (1, [&] { p.processBlock (slice, midi); });
                total += ns;
                stretchNs += ns;
                if ((s + block) % stretch == 0)
                {
                    if (worst != nullptr)
                        *worst = std::max (*worst, stretchNs / (stretch * 2.0));
                    stretchNs = 0.0;
                }
            }
            sink += checksum (audio);
            return total / (audio.getNumSamples() / block * block * 2.0);
        };

        auto loud = programme;
        loud.applyGain (8.0f);
        const double programmeNs = run (programme, nullptr);
        run (loud, nullptr);
        juce::AudioBuffer<float> silence (2, (int) rate * 4);
        silence.clear();
        double worst = 0.0;
        const double silenceNs = run (silence, &worst);

        std::printf ("%-8s %9.2f %4.2fx %9.2f %4.2fx %9.2f %4.2fx\n", analog ? "analog" : "clean",
                     programmeNs, programmeNs / floorNs, silenceNs, silenceNs / floorNs, worst, worst / floorNs);

        // Double-precision states that the silence left in the denormal range.
        const auto report = [] (const char* name, double v)
        {
            if (std::fpclassify (v) == FP_SUBNORMAL)
                std::printf ("         %s is left denormal: %g\n", name, v);
        };
        for (auto* c : p.stereoSection.channels)
            report ("the low boost one-pole's state", c->loBoostState);
        for (auto* c : p.transformer.channels)
        {
            report ("the transformer's level envelope", c->levelEnv);
            report ("the transformer's saturation envelope", c->satEnv);
            report ("the transformer's integrator", c->integrator);
            report ("the transformer's differentiator memory", c->gPrev);
        }
    }
}
}

int main (int argc, char** argv)
{
    // --quick: fewer passes; --only NAME: the floor and one part (variants,
    // stages, processor, changes, silence), for profiling.
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
    }
    const auto wanted = [&only] (const char* part) { return only.empty() || only == part; };
    double sink = 0.0;

    // The floor, mono, 44.1 kHz, blocks of 512: the unit of every ratio.
    // Many short passes: the best of them is the one least disturbed.
    juce::AudioBuffer<float> input (1, 22050), work;
    fillSignal (input, 44100.0);
    Floor floor;
    floor.prepare (44100.0, 1);
    const double floorNs = nanosecondsPerSample (work, input, 512, 41, [&] (auto& b, int s, int n)
    {
        floor.process (b, s, n);
    }, sink);

    std::printf ("Floor (three single-precision biquads, one double one-pole and the gains, fused):\n"
                 "  %.2f ns per sample per channel, mono, 44.1 kHz, blocks of 512\n", floorNs);

    if (wanted ("variants"))
        printFloorVariants (floorNs, sink);
    if (wanted ("stages"))
        printStages (floorNs, sink);
    if (wanted ("processor"))
        printProcessorTable (floorNs, quick, sink);
    if (wanted ("changes"))
        printChangeCosts (sink);
    if (wanted ("silence"))
        printSilenceAfterLoud (floorNs, sink);

    std::printf ("\n(checksum %g)\n", sink);
    return 0;
}
