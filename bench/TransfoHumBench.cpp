// Timings of the transformer stage and the hum generator, and of the two
// ways of running the transformer's level shelf: its own unlocked filter
// (as the transformer does) and the framework filter, whose coefficient
// setter takes the filter's spin lock on every rewrite.

#include "dsp/CorvaneZAVTransfo.h"
#include "dsp/QELHum.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
// Not a multiple of blockSize: 861 full blocks cover 440832 samples and the last one holds 168,
// hence the std::min in the block loops.
constexpr int numSamples = 441000; // 10 s
constexpr int repeats = 7;

// Programme-like material at the transformer's internal level: a low tone and
// a high one under a slowly swelling level, so the shelf's mix keeps moving.
std::vector<float> makeInput (double phaseOffset)
{
    std::vector<float> samples ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        // The swell runs from 0 to 8 at 0.3 Hz, three cycles in 10 s, and never goes negative. The
        // two tones' weights add up to 1, so no sample exceeds 8 in magnitude. phaseOffset shifts
        // the swell alone, not the tones.
        const double level = 4.0 * (1.0 + std::sin (juce::MathConstants<double>::twoPi * 0.3 * t + phaseOffset));
        samples[(size_t) i] = (float) (level * (0.7 * std::sin (juce::MathConstants<double>::twoPi * 45.0 * t)
                                                + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 2500.0 * t)));
    }
    return samples;
}

// The two overloads let runLevelShelf compile unchanged for either filter type, so the timed loops
// differ only in the filter and its setter.
void setShelf (CorvaneZAVLevelShelf& shelf, const float (&coefficients)[5])
{
    shelf.setCoefficients (coefficients);
}

void setShelf (juce::IIRFilter& shelf, const float (&coefficients)[5])
{
    juce::IIRCoefficients set;
    // The parameter is a reference to an array, so sizeof gives all five floats (20 bytes); with a
    // plain pointer it would give the pointer's size.
    std::memcpy (set.coefficients, coefficients, sizeof (coefficients));
    shelf.setCoefficients (set);
}

// The transformer's level-shelf stage, on the given filter.
template <typename Shelf>
void runLevelShelf (CorvaneZAVTransfoChannel& state, Shelf& shelf, float* samples, int n)
{
    // state.lastShelfMix describes the coefficients now held by shelf, so a state must stay paired
    // with one filter. Swapping the filter under a used state could skip a rewrite that the new
    // filter needs.
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        state.levelEnv = (double) std::abs (x) * state.levelEnvIn + state.levelEnv * state.levelEnvKeep;
        const double mix = QELDesign::softClip (5.0 * state.levelEnv);

        // An exact comparison without tolerance: the rewrite is skipped only when the mix repeats
        // to the last bit. NaN compares unequal to everything, so it forces a rewrite.
        if (! (mix == state.lastShelfMix))
        {
            float coefficients[5];
            // Linear in mix: 0 gives shelfCoeffs and 1 gives shelfCoeffs plus shelfDelta. The sum
            // is formed before narrowing to float.
            for (int k = 0; k < 5; ++k)
                coefficients[k] = (float) (state.shelfDelta[k] * mix + state.shelfCoeffs[k]);
            setShelf (shelf, coefficients);
            state.lastShelfMix = mix;
        }

        // Filtered after the rewrite, so each sample passes through coefficients derived from a
        // level that already includes it.
        samples[i] = shelf.processSingleSampleRaw (x);
    }
}

// Times everything in body, including its setup, input copy and checksum. The body must process
// exactly numSamples samples for the division to hold: a run of 4.41 ms gives 10 ns per sample.
template <typename Body>
double bestNanosecondsPerSample (Body&& body)
{
    double best = 1.0e30;
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        best = std::min (best, std::chrono::duration<double, std::nano> (end - start).count() / numSamples);
    }
    return best;
}

// Magnitudes are summed so that positive and negative half-waves do not cancel.
double checksum (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += std::abs ((double) s);
    return sum;
}
}

int main()
{
    const auto input = makeInput (0.0);
    std::vector<float> work;
    double sink = 0.0;

    // Whole transformer, one channel, in blocks.
    CorvaneZAVTransfo transfo;
    const double transfoNs = bestNanosecondsPerSample ([&]
    {
        transfo.prepareToPlay (sampleRate, 1);
        // Processing is in place, so each run needs the original signal again. After the first run
        // the vector has its capacity and this only copies.
        work = input;
        for (int start = 0; start < numSamples; start += blockSize)
            transfo.processSamples (work.data() + start, std::min (blockSize, numSamples - start), 0);
        sink += checksum (work);
    });

    // The level shelf alone, on each kind of filter.
    std::vector<float> ownOutput, lockedOutput;
    const double ownNs = bestNanosecondsPerSample ([&]
    {
        // A new state for each run restarts the envelope and filter, so the output kept from the
        // last run is comparable with the other filter's.
        CorvaneZAVTransfoChannel state;
        state.init (sampleRate);
        ownOutput = input;
        for (int start = 0; start < numSamples; start += blockSize)
            runLevelShelf (state, state.levelShelf, ownOutput.data() + start, std::min (blockSize, numSamples - start));
        sink += checksum (ownOutput);
    });
    const double lockedNs = bestNanosecondsPerSample ([&]
    {
        CorvaneZAVTransfoChannel state;
        state.init (sampleRate);
        juce::IIRFilter shelf;
        lockedOutput = input;
        for (int start = 0; start < numSamples; start += blockSize)
            runLevelShelf (state, shelf, lockedOutput.data() + start, std::min (blockSize, numSamples - start));
        sink += checksum (lockedOutput);
    });
    // Compares bit patterns, so even 0.0 against -0.0 counts as a difference. Both vectors are
    // copies of input and so have equal length.
    const bool identical = std::memcmp (ownOutput.data(), lockedOutput.data(), ownOutput.size() * sizeof (float)) == 0;

    // Hum, one channel, in blocks, reserved ahead.
    QELHum hum;
    hum.reserve (blockSize);
    const double humNs = bestNanosecondsPerSample ([&]
    {
        hum.prepareToPlay (sampleRate, 1);
        work = input;
        for (int start = 0; start < numSamples; start += blockSize)
            hum.processSamples (work.data() + start, std::min (blockSize, numSamples - start), 0);
        sink += checksum (work);
    });

    std::printf ("44.1 kHz, blocks of %d, one channel, best of %d runs of %d samples\n", blockSize, repeats, numSamples);
    std::printf ("transformer, whole stage              %7.2f ns/sample\n", transfoNs);
    std::printf ("level shelf, own unlocked filter      %7.2f ns/sample\n", ownNs);
    std::printf ("level shelf, framework filter + lock  %7.2f ns/sample\n", lockedNs);
    std::printf ("level shelf outputs bit-identical     %s\n", identical ? "yes" : "NO");
    std::printf ("hum generator                         %7.2f ns/sample\n", humNs);
    // Printing the sum makes every run's output observable, which keeps the optimiser from
    // dropping the work.
    std::printf ("(checksum %g)\n", sink);
    // A mismatch between the two filters fails the process, so a script can use the benchmark as
    // an equivalence check.
    return identical ? 0 : 1;
}
