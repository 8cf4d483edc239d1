#include "dsp/CorvaneZAVTransfo.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

std::vector<float> sine (double frequency, double amplitude, double sampleRate, int numSamples)
{
    std::vector<float> samples ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / sampleRate));
    return samples;
}

bool bitwiseEqual (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Magnitude of a biquad's response at the given frequency, from its stored
// single-precision coefficients.
double magnitudeAt (const float (&c)[5], double frequency, double sampleRate)
{
    const auto z1 = std::polar (1.0, -twoPi * frequency / sampleRate);
    const auto z2 = z1 * z1;
    return std::abs (((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2)
                     / (1.0 + (double) c[3] * z1 + (double) c[4] * z2));
}

// Turns the stages around the saturation stage into wires: the level shelf
// interpolates between two identity sets and the high shelf is inactive, so
// the output is the saturation stage's output times the fixed gain.
void isolateSaturationStage (CorvaneZAVTransfoChannel& state)
{
    for (int k = 0; k < 5; ++k)
        state.shelfCoeffs[k] = state.shelfDelta[k] = 0.0;
    state.shelfCoeffs[0] = 1.0;
    state.hfShelf.makeInactive();
}

// Largest difference between the output and the input times the fixed gain.
double largestDeviation (double frequency, double amplitude)
{
    CorvaneZAVTransfo transfo;
    transfo.prepareToPlay (44100.0, 1);
    isolateSaturationStage (*transfo.channels[0]);

    const auto input = sine (frequency, amplitude, 44100.0, 44100);
    auto output = input;
    transfo.processSamples (output.data(), (int) output.size(), 0);

    double deviation = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        deviation = std::max (deviation, std::abs ((double) output[i] - (double) (input[i] * CorvaneZAVTransfo::outputGain)));
    return deviation;
}

TEST (CorvaneZAVTransfo, ConstructionValues)
{
    CorvaneZAVTransfo transfo;
    EXPECT_EQ (transfo.sampleRate, 44100.0);
    EXPECT_EQ (transfo.numChannels, 1);
    EXPECT_EQ (transfo.samplePeriod, 2.2675736961451248e-05);
    EXPECT_EQ (transfo.envCoeff, 0.01);
    EXPECT_EQ (transfo.k100, 0.0022675736961451248);
    EXPECT_EQ (transfo.k500, 0.011337868480725623);
    EXPECT_TRUE (transfo.channels.isEmpty());
    EXPECT_EQ ((double) CorvaneZAVTransfo::outputGain, 1.0471285581588745);
}

struct RateCase
{
    double sampleRate;
    double envCoeff, k100, k500, lambda;
};

class TransfoRateTest : public ::testing::TestWithParam<RateCase> {};

// Prepared first at another rate, so that every value is shown to be
// recomputed by the later prepare.
TEST_P (TransfoRateTest, PrepareComputesTheTimeConstants)
{
    const auto c = GetParam();
    CorvaneZAVTransfo transfo;
    transfo.prepareToPlay (48000.0, 2);
    transfo.prepareToPlay (c.sampleRate, 2);

    EXPECT_EQ (transfo.sampleRate, c.sampleRate);
    EXPECT_EQ (transfo.numChannels, 2);
    EXPECT_EQ (transfo.samplePeriod, 1.0 / c.sampleRate);
    EXPECT_EQ (transfo.envCoeff, c.envCoeff);
    EXPECT_EQ (transfo.k100, c.k100);
    EXPECT_EQ (transfo.k500, c.k500);
    ASSERT_EQ (transfo.channels.size(), 2);

    for (auto* state : transfo.channels)
    {
        EXPECT_EQ (state->levelEnvIn, c.envCoeff);
        EXPECT_EQ (state->levelEnvKeep, 1.0 - c.envCoeff);
        EXPECT_EQ (state->integratorLeak, 1.0 - c.lambda);
        EXPECT_EQ (state->differentiatorLeak, 1.0 - c.lambda);
        EXPECT_NEAR (1.0 - state->integratorLeak, c.lambda, 1e-15);
        EXPECT_EQ (state->lastShelfMix, -1.0);
        EXPECT_EQ (state->levelEnv, 0.0);
        EXPECT_EQ (state->satEnv, 0.0);
        EXPECT_EQ (state->integrator, 0.0);
        EXPECT_EQ (state->gPrev, 0.0);
        EXPECT_FALSE (state->levelShelf.active);
        for (float coefficient : state->levelShelf.coefficients)
            EXPECT_EQ (coefficient, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, TransfoRateTest,
                          ::testing::Values (RateCase { 44100.0, 0.004524879139899407, 0.0022675736961451248,
                                                        0.011337868480725623, 0.9909707162514318 },
                                             RateCase { 96000.0, 0.002081164700700744, 0.0010416666666666667,
                                                        0.005208333333333333, 0.99584200184511 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.sampleRate); });

TEST (CorvaneZAVTransfo, LevelShelfEndsAreTheQuietAndTheFlatShelf)
{
    const float quietGain = (float) QELDesign::decibelsToGain (-3.0);
    EXPECT_EQ ((double) std::sqrt (quietGain), 0.8413951396942139);
    EXPECT_EQ (std::sqrt (2.0 * 0.8413951396942139), 1.2972240667627268);

    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        CorvaneZAVTransfoChannel state;
        state.init (rate);

        const auto quiet = QELDesign::makeLowShelfWithSlope (rate, 18.0, 1.0, quietGain);
        const auto flat = QELDesign::makeLowShelfWithSlope (rate, 18.0, 1.0, 1.0f);
        float quietSet[5], flatSet[5];
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ (state.shelfCoeffs[k], (double) quiet.coefficients[k]);
            EXPECT_EQ (state.shelfDelta[k], (double) (flat.coefficients[k] - quiet.coefficients[k]));
            quietSet[k] = (float) state.shelfCoeffs[k];
            flatSet[k] = (float) (state.shelfCoeffs[k] + state.shelfDelta[k]);
        }

        // -3 dB far below the corner, flat far above it. Rounding the
        // coefficients to single precision moves the gain near 0 Hz by up to
        // a quarter of a decibel (-3.07 dB at 44.1 kHz, -2.80 dB at 96 kHz).
        EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (quietSet, 0.01, rate)), -3.0, 0.25);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (quietSet, 2000.0, rate)), 0.0, 1e-3);

        // The flat shelf is not a wire, but its response is flat.
        EXPECT_EQ (flat.coefficients[0], 1.0f);
        EXPECT_EQ (flat.coefficients[1], flat.coefficients[3]);
        EXPECT_EQ (flat.coefficients[2], flat.coefficients[4]);
        EXPECT_NE (flat.coefficients[1], 0.0f);
        for (double f : { 1.0, 18.0, 1000.0 })
            EXPECT_NEAR (magnitudeAt (flatSet, f, rate), 1.0, 1e-6);

        EXPECT_EQ (state.lastShelfMix, -1.0);
        EXPECT_FALSE (state.levelShelf.active);
    }
}

struct HfShelfCase
{
    double sampleRate;
    double gainDb;
    double tolerance;
};

class HfShelfTest : public ::testing::TestWithParam<HfShelfCase> {};

// The gain is measured from the running filter: a tone at the Nyquist
// frequency, after the transient has died away. The tolerance is half a unit
// in the last given digit, except at 44.1 kHz: there the single-precision
// coefficients put the filter 1.05e-5 dB below the designed 0.777924 dB.
TEST_P (HfShelfTest, GainAtTheTopMatchesTheSampleRate)
{
    const auto c = GetParam();
    CorvaneZAVTransfoChannel state;
    state.init (c.sampleRate);

    std::vector<float> tone (4096);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (i % 2 == 0) ? 1.0f : -1.0f;
    state.hfShelf.processSamples (tone.data(), (int) tone.size());

    const double measured = juce::Decibels::gainToDecibels ((double) std::abs (tone.back()));
    EXPECT_NEAR (measured, c.gainDb, c.tolerance);

    // Flat far below, half the boost at the corner, 0.45 x the sample rate.
    const auto coefficients = state.hfShelf.getCoefficients();
    EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (coefficients.coefficients, 100.0, c.sampleRate)), 0.0, 1e-4);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (magnitudeAt (coefficients.coefficients, 0.45 * c.sampleRate, c.sampleRate)),
                 0.5 * c.gainDb, 1e-3);
}

INSTANTIATE_TEST_SUITE_P (Rates, HfShelfTest,
                          ::testing::Values (HfShelfCase { 44100.0, 0.777924, 2e-5 },
                                             HfShelfCase { 48000.0, 0.9216, 5e-5 },
                                             HfShelfCase { 96000.0, 3.6864, 5e-5 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.sampleRate); });

TEST (CorvaneZAVTransfo, SilenceGivesExactZerosWithTheQuietShelfInstalled)
{
    CorvaneZAVTransfo transfo;
    transfo.prepareToPlay (44100.0, 1);
    auto& state = *transfo.channels[0];

    std::vector<float> block (512, 0.0f);
    for (int pass = 0; pass < 3; ++pass)
    {
        transfo.processSamples (block.data(), (int) block.size(), 0);
        for (float sample : block)
            ASSERT_EQ (sample, 0.0f);
    }

    EXPECT_TRUE (state.levelShelf.active);
    EXPECT_EQ (state.lastShelfMix, 0.0);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (state.levelShelf.coefficients[k], (float) state.shelfCoeffs[k]);
}

TEST (CorvaneZAVTransfo, EmptyBlockLeavesEverythingUntouched)
{
    CorvaneZAVTransfo transfo;
    transfo.prepareToPlay (44100.0, 1);
    auto& state = *transfo.channels[0];

    auto signal = sine (50.0, 2.0, 44100.0, 300);
    transfo.processSamples (signal.data(), (int) signal.size(), 0);

    const auto before = state;
    float sentinel[2] = { 0.25f, -0.5f };
    transfo.processSamples (sentinel, 0, 0);

    EXPECT_EQ (sentinel[0], 0.25f);
    EXPECT_EQ (sentinel[1], -0.5f);
    EXPECT_EQ (state.levelEnv, before.levelEnv);
    EXPECT_EQ (state.satEnv, before.satEnv);
    EXPECT_EQ (state.integrator, before.integrator);
    EXPECT_EQ (state.gPrev, before.gPrev);
    EXPECT_EQ (state.lastShelfMix, before.lastShelfMix);
    EXPECT_EQ (std::memcmp (&state.levelShelf, &before.levelShelf, sizeof (CorvaneZAVLevelShelf)), 0);
}

TEST (CorvaneZAVTransfo, LoudSignalInstallsTheFlatShelfAndStopsRewriting)
{
    CorvaneZAVTransfo transfo;
    transfo.prepareToPlay (44100.0, 1);
    auto& state = *transfo.channels[0];

    std::vector<float> loud (4410, 1.0f);
    transfo.processSamples (loud.data(), (int) loud.size(), 0);

    ASSERT_GE (state.levelEnv, 0.6);
    EXPECT_EQ (state.lastShelfMix, 1.0);
    const auto flat = QELDesign::makeLowShelfWithSlope (44100.0, 18.0, 1.0, 1.0f);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (state.levelShelf.coefficients[k], (float) (state.shelfDelta[k] + state.shelfCoeffs[k]));
        EXPECT_NEAR (state.levelShelf.coefficients[k], flat.coefficients[k], 1e-6f);
    }
}

// A small signal keeps the saturation scale at its floor, where the curve is
// nearly linear: integrator and differentiator cancel up to rounding. A loud
// low tone drives the curve and the output departs from the input.
TEST (CorvaneZAVTransfo, SaturationStagePassesSmallSignalsAndBendsLoudLowOnes)
{
    EXPECT_LT (largestDeviation (1000.0, 1.0e-4), 1.0e-4 * 1.0e-5);
    EXPECT_LT (largestDeviation (20.0, 1.0e-5), 1.0e-5 * 1.0e-5);
    EXPECT_GT (largestDeviation (20.0, 10.0), 10.0 * 1.0e-3);
}

TEST (CorvaneZAVTransfo, ChannelsAreIndependent)
{
    const auto a = sine (40.0, 3.0, 44100.0, 2000);
    const auto b = sine (3000.0, 0.1, 44100.0, 2000);

    CorvaneZAVTransfo pair;
    pair.prepareToPlay (44100.0, 2);
    auto a0 = a, a1 = a;
    pair.processSamples (a0.data(), (int) a0.size(), 0);
    pair.processSamples (a1.data(), (int) a1.size(), 1);
    EXPECT_TRUE (bitwiseEqual (a0, a1));
    EXPECT_FALSE (bitwiseEqual (a0, a));

    // Different inputs: each channel comes out as if it ran alone.
    pair.prepareToPlay (44100.0, 2);
    auto mixedA = a, mixedB = b;
    pair.processSamples (mixedA.data(), (int) mixedA.size(), 0);
    pair.processSamples (mixedB.data(), (int) mixedB.size(), 1);

    CorvaneZAVTransfo single;
    single.prepareToPlay (44100.0, 1);
    auto aloneB = b;
    single.processSamples (aloneB.data(), (int) aloneB.size(), 0);

    EXPECT_TRUE (bitwiseEqual (mixedA, a0));
    EXPECT_TRUE (bitwiseEqual (mixedB, aloneB));
}

TEST (CorvaneZAVTransfo, ChannelWithoutStateIsLeftUntouched)
{
    const std::vector<float> original { 0.5f, -1.0f, 2.0f, 0.0f };

    CorvaneZAVTransfo transfo;
    auto buffer = original;
    transfo.processSamples (buffer.data(), (int) buffer.size(), 0); // before the first prepare
    EXPECT_EQ (buffer, original);

    transfo.prepareToPlay (44100.0, 2);
    for (int channel : { -1, 2, 100 })
    {
        transfo.processSamples (buffer.data(), (int) buffer.size(), channel);
        EXPECT_EQ (buffer, original);
    }
    transfo.processSamples (buffer.data(), -4, 0);
    EXPECT_EQ (buffer, original);

    // The base's release does nothing: the states stay.
    transfo.releaseResources();
    EXPECT_EQ (transfo.channels.size(), 2);

    transfo.prepareToPlay (44100.0, 0);
    EXPECT_TRUE (transfo.channels.isEmpty());
    float* channelData[] = { buffer.data() };
    transfo.processSamples (channelData, (int) buffer.size());
    transfo.processSamples (buffer.data(), (int) buffer.size(), 0);
    EXPECT_EQ (buffer, original);
}

// The level shelf is stepped by its own code; it must agree bit for bit with
// the framework filter's single-sample step.
TEST (CorvaneZAVTransfo, LevelShelfStepMatchesTheFrameworkFilter)
{
    CorvaneZAVTransfoChannel state;
    state.init (44100.0);

    std::mt19937 random (610);
    std::uniform_real_distribution<float> mixes (0.0f, 1.0f);
    std::uniform_real_distribution<float> magnitudes (-10.0f, 1.0f);

    juce::IIRFilter reference;
    for (int i = 0; i < 200000; ++i)
    {
        if (i % 50 == 0)
        {
            const double mix = mixes (random);
            float coefficients[5];
            for (int k = 0; k < 5; ++k)
                coefficients[k] = (float) (state.shelfDelta[k] * mix + state.shelfCoeffs[k]);
            state.levelShelf.setCoefficients (coefficients);

            juce::IIRCoefficients set;
            std::memcpy (set.coefficients, coefficients, sizeof (coefficients));
            reference.setCoefficients (set);
        }

        // Magnitudes from 1e-10 to 10, so that outputs near the zero bounds occur.
        const float x = (random() % 2 == 0 ? 1.0f : -1.0f) * std::pow (10.0f, magnitudes (random));
        const float expected = reference.processSingleSampleRaw (x);
        const float actual = state.levelShelf.processSingleSampleRaw (x);
        ASSERT_EQ (std::memcmp (&expected, &actual, sizeof (float)), 0) << "sample " << i;
    }
}

#if JUCE_INTEL
// The framework's snap compares a float against the float 1e-8f; the level
// shelf compares the float, widened, against the double 1e-8. No float lies
// between the two bounds, so both decide alike for every float; checked here
// over every float near the bounds and the special values.
TEST (CorvaneZAVTransfo, ZeroBoundsAgreeWithTheFrameworkSnap)
{
    const auto decide = [] (float value)
    {
        float framework = value;
        JUCE_SNAP_TO_ZERO (framework);
        const bool own = ! ((double) value < -1.0e-8 || (double) value > 1.0e-8);
        return std::make_pair (framework == 0.0f && value != 0.0f, own && value != 0.0f);
    };

    for (float start : { 0.9e-8f, -1.1e-8f })
    {
        const float end = start > 0.0f ? 1.1e-8f : -0.9e-8f;
        for (float v = start; v <= end; v = std::nextafter (v, 1.0f))
        {
            const auto d = decide (v);
            ASSERT_EQ (d.first, d.second) << v;
        }
    }

    for (float v : { 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::denorm_min(), 1.0e-8f, -1.0e-8f })
    {
        const auto d = decide (v);
        EXPECT_EQ (d.first, d.second) << v;
    }
}
#endif

TEST (CorvaneZAVTransfo, ProcessingAllocatesNothing)
{
    CorvaneZAVTransfo transfo;
    transfo.prepareToPlay (44100.0, 2);
    auto left = sine (60.0, 12.0, 44100.0, 2048);
    auto right = sine (6000.0, 0.2, 44100.0, 2048);
    float* channelData[] = { left.data(), right.data() };

    long count = 0;
    {
        zavtest::ScopedAllocationCount scope;
        transfo.processSamples (left.data(), 2048, 0);
        transfo.processSamples (right.data(), 17, 1);
        transfo.processSamples (channelData, 2048);
        count = scope.count();
    }
    EXPECT_EQ (count, 0);
}
}
