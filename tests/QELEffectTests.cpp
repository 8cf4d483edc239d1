/*
 * Checks the soft-clip curve, the decibel conversion, the filter designs, the per-channel state
 * list and the effect base class used by the QEL effects. Designs are judged in two ways: by the
 * exact bits of their stored coefficients, where a frequency floor, a degenerate input or unity
 * gain must give one precise result, and by evaluating their transfer function, where rounding
 * calls for a tolerance. The gain-dependent designs share one table, so a rule is put to them all
 * by one loop. The state list and the base class are driven through small recording types that log
 * deletions and channel visits.
 */
#include "dsp/QELEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>
#include <limits>

namespace
{
struct SoftClipCase
{
    double x;
    double expected;
};

class SoftClipTest : public ::testing::TestWithParam<SoftClipCase> {};

// No tolerance is allowed in either precision. The listed inputs of size 3.0 or more must land on
// exactly 1 or -1, while 1.0 gives 28/36, about 0.778. For the float overload the expected value
// is rounded to float as well.
TEST_P (SoftClipTest, MatchesCurveInBothPrecisions)
{
    const auto c = GetParam();
    EXPECT_EQ (QELDesign::softClip (c.x), c.expected);
    EXPECT_EQ (QELDesign::softClip ((float) c.x), (float) c.expected);
}

INSTANTIATE_TEST_SUITE_P (Values, SoftClipTest,
                          ::testing::Values (SoftClipCase { 0.0, 0.0 },
                                             SoftClipCase { 3.0, 1.0 },
                                             SoftClipCase { -3.0, -1.0 },
                                             SoftClipCase { 10.0, 1.0 },
                                             SoftClipCase { 1000.0, 1.0 },
                                             SoftClipCase { -10.0, -1.0 },
                                             SoftClipCase { 1.0, 28.0 / 36.0 }));

// Needs isnan because NaN compares unequal to itself, so EXPECT_EQ could not express this. A clamp
// written with comparisons could easily turn NaN into a limit value.
TEST (SoftClip, NaNStaysNaN)
{
    EXPECT_TRUE (std::isnan (QELDesign::softClip (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (QELDesign::softClip (std::numeric_limits<float>::quiet_NaN())));
}

TEST (Decibels, ConversionFormsTheProductInDouble)
{
    // -12.0 times 0.05 rounds to -0.6000000000000001 in double, whereas -12.0 / 20.0 would give
    // -0.6, so this pins how the exponent is formed.
    EXPECT_EQ (QELDesign::decibelsToGain (-12.0), std::pow (10.0, -0.6000000000000001));
    EXPECT_EQ (QELDesign::decibelsToGain (28.0), 25.11886431509581);
    // At -100 dB the gain is exactly zero, not the 0.00001 that the power formula would give.
    EXPECT_EQ (QELDesign::decibelsToGain (-100.0), 0.0);
    EXPECT_EQ (QELDesign::decibelsToGain (-150.0), 0.0);
}
}

namespace
{
using Design = juce::IIRCoefficients (*) (double, double, float);

// Comparing bits tells 0.0f from -0.0f, which == treats as equal. The memcpy reads the
// representation without breaking the aliasing rules.
juce::uint32 bits (float x)
{
    juce::uint32 b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

bool sameBits (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
{
    return std::memcmp (a.coefficients, b.coefficients, sizeof (a.coefficients)) == 0;
}

// Response of a stored (single-precision) coefficient set at frequency f.
std::complex<double> response (const juce::IIRCoefficients& k, double sampleRate, double f)
{
    // This is z^-1 on the unit circle: 1 at 0 Hz and -1 at half the sample rate.
    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / sampleRate);
    const auto* c = k.coefficients;
    // Stored order is b0, b1, b2, a1, a2. The leading denominator coefficient is not stored,
    // because the set is normalised to make it 1.
    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z1 * z1)
         / (1.0 + (double) c[3] * z1 + (double) c[4] * z1 * z1);
}

struct NamedDesign
{
    const char* name;
    Design design;
};

// Each lambda fixes the slope or Q, leaving rate, frequency and gain as the common signature. They
// capture nothing, which is what lets them convert to the plain function pointer type Design.
const NamedDesign gainDesigns[] {
    { "highShelf0.5", [] (double sr, double f, float g) { return QELDesign::makeHighShelfWithSlope (sr, f, 0.5, g); } },
    { "highShelf0.1", [] (double sr, double f, float g) { return QELDesign::makeHighShelfWithSlope (sr, f, 0.1, g); } },
    { "lowShelf0.45", [] (double sr, double f, float g) { return QELDesign::makeLowShelfWithSlope (sr, f, 0.45, g); } },
    { "lowShelf1", [] (double sr, double f, float g) { return QELDesign::makeLowShelfWithSlope (sr, f, 1.0, g); } },
    { "peak", [] (double sr, double f, float g) { return QELDesign::makePeak (sr, f, 0.7, g); } },
};

TEST (Designs, UnityGainIsExactlyFlat)
{
    // The fixed seed repeats the same noise on each run.
    juce::Random random (7);
    std::vector<float> input (512);
    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;

    for (const auto& d : gainDesigns)
        for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
            for (double f : { 2.0, 37.0, 92.7476, 1000.0, 10000.0, 20000.0 })
            {
                SCOPED_TRACE (testing::Message() << d.name << " at " << f << " Hz, " << sampleRate << " Hz");
                const auto k = d.design (sampleRate, f, 1.0f);
                // With b0 = 1, b1 = a1 and b2 = a2 the numerator equals the denominator, so the
                // filter is an identity whatever the corner frequency.
                EXPECT_EQ (bits (k.coefficients[0]), bits (1.0f));
                EXPECT_EQ (bits (k.coefficients[1]), bits (k.coefficients[3]));
                EXPECT_EQ (bits (k.coefficients[2]), bits (k.coefficients[4]));

                juce::IIRFilter filter;
                filter.setCoefficients (k);
                auto output = input;
                filter.processSamples (output.data(), (int) output.size());
                // Exact equality can hold because the feed-forward and feedback terms cancel as
                // long as output equals input, leaving the filter's state at zero.
                EXPECT_EQ (output, input);
            }
}

TEST (Designs, ShelvesAndPeakReachTheirGains)
{
    const double sr = 48000.0;
    // Roughly -23.8 dB, -5 dB and +12 dB, so both cut and boost are covered.
    for (float g : { 0.0645463f, 0.5623413f, 4.0f })
    {
        SCOPED_TRACE (g);
        // A shelf's far gain is gainFactor, its gain at the corner the root of it.
        const auto high = QELDesign::makeHighShelfWithSlope (sr, 3000.0, 0.5, g);
        // The tolerance is scaled by g to stay relative: a fixed one would be loose for the deep
        // cut and tight for the boost.
        EXPECT_NEAR (std::abs (response (high, sr, sr / 2)), g, 2e-5 * g);
        EXPECT_NEAR (std::abs (response (high, sr, 0.0)), 1.0, 2e-5);
        EXPECT_NEAR (std::abs (response (high, sr, 3000.0)), std::sqrt (g), 2e-5);

        const auto low = QELDesign::makeLowShelfWithSlope (sr, 1000.0, 0.45, g);
        // Looser than the other checks: at 0 Hz the response is a ratio of two small sums of
        // nearly cancelling coefficients, which magnifies their single-precision rounding.
        EXPECT_NEAR (std::abs (response (low, sr, 0.0)), g, 1e-4 * g);
        EXPECT_NEAR (std::abs (response (low, sr, sr / 2)), 1.0, 2e-5);
        EXPECT_NEAR (std::abs (response (low, sr, 1000.0)), std::sqrt (g), 2e-5);

        const auto peak = QELDesign::makePeak (sr, 5000.0, 0.6, g);
        EXPECT_NEAR (std::abs (response (peak, sr, 5000.0)), g, 2e-5 * g);
        EXPECT_NEAR (std::abs (response (peak, sr, 0.0)), 1.0, 2e-5);
    }
}

TEST (Designs, NoCornerBelowTwoHertz)
{
    for (const auto& d : gainDesigns)
    {
        SCOPED_TRACE (d.name);
        const auto atFloor = d.design (44100.0, 2.0, 0.25f);
        // Frequencies under 2 Hz, including zero and negative ones, must give bit for bit the 2 Hz
        // design.
        for (double f : { 1.999, 1.5, 0.0, -3.0 })
            EXPECT_TRUE (sameBits (d.design (44100.0, f, 0.25f), atFloor)) << f;
        // Shows that 2.5 Hz is used as given; without this, a design that ignored its frequency
        // would pass the loop.
        EXPECT_FALSE (sameBits (d.design (44100.0, 2.5, 0.25f), atFloor));
    }
}

TEST (Designs, GainsWithoutARootGiveAZeroAmplitude)
{
    for (const auto& d : gainDesigns)
    {
        SCOPED_TRACE (d.name);
        const auto atZero = d.design (44100.0, 500.0, 0.0f);
        // The square root of a negative or NaN gain is NaN, and a NaN coefficient would spoil the
        // filter's output and stay in its state. Both inputs must therefore behave exactly like a
        // gain of zero.
        EXPECT_TRUE (sameBits (d.design (44100.0, 500.0, -1.0f), atZero));
        EXPECT_TRUE (sameBits (d.design (44100.0, 500.0, std::numeric_limits<float>::quiet_NaN()), atZero));
    }
}

TEST (Designs, HighPassHasNoFloor)
{
    // At 0 Hz the design degenerates to exactly (1 - z^-1)^2 over itself.
    const auto zero = QELDesign::makeHighPass (44100.0, 0.0);
    const float expected[] { 1.0f, -2.0f, 1.0f, -2.0f, 1.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (bits (zero.coefficients[i]), bits (expected[i])) << i;

    // A 2 Hz floor like that of the gain designs would make these two sets identical.
    EXPECT_FALSE (sameBits (QELDesign::makeHighPass (44100.0, 1.5), QELDesign::makeHighPass (44100.0, 2.0)));
    EXPECT_FALSE (sameBits (QELDesign::makeHighPass (44100.0, 1.0), zero));
}

TEST (Designs, HighPassIsButterworth)
{
    for (double f : { 10.0, 100.0, 1000.0, 8000.0 })
    {
        SCOPED_TRACE (f);
        const auto k = QELDesign::makeHighPass (48000.0, f);
        // Numerator d (1 - z^-1)^2 in single precision: exactly zero at DC.
        EXPECT_EQ (k.coefficients[0] + k.coefficients[1] + k.coefficients[2], 0.0f);
        // Doubling is exact in binary floating point, so this relation holds without rounding and
        // lets the three terms cancel to zero.
        EXPECT_EQ (k.coefficients[1], -2.0f * k.coefficients[0]);
        // The wide tolerance makes room for the 10 Hz case, where the poles lie so close to z = 1
        // that coefficient rounding shifts the response. The 1000 Hz check after the loop is held
        // to 1e-6.
        EXPECT_NEAR (std::abs (response (k, 48000.0, f)), std::sqrt (0.5), 1e-3);
        EXPECT_NEAR (std::abs (response (k, 48000.0, 24000.0)), 1.0, 1e-6);
    }
    EXPECT_NEAR (std::abs (response (QELDesign::makeHighPass (48000.0, 1000.0), 48000.0, 1000.0)),
                 std::sqrt (0.5), 1e-6);
}

// Per-channel state pattern.
struct TrackedState
{
    // Ids follow construction order, and the destructor logs them in deletion order. Both statics
    // outlive a test, so a test that relies on particular ids has to reset them first.
    TrackedState() : id (nextId++) {}
    ~TrackedState() { deleted.push_back (id); }

    int id;
    static inline int nextId = 0;
    static inline std::vector<int> deleted;
};

TEST (ChannelStates, RebuildDeletesLastFirstThenAppendsInOrder)
{
    TrackedState::nextId = 0;
    TrackedState::deleted.clear();

    juce::OwnedArray<TrackedState> states;
    QELChannelStates::rebuild (states, 3);
    ASSERT_EQ (states.size(), 3);
    EXPECT_EQ (states[0]->id, 0);
    EXPECT_EQ (states[2]->id, 2);

    // No state is reused even though the list only shrinks: 0, 1 and 2 are deleted from the back,
    // then two new ones get ids 3 and 4.
    QELChannelStates::rebuild (states, 2);
    EXPECT_EQ (TrackedState::deleted, (std::vector<int> { 2, 1, 0 }));
    ASSERT_EQ (states.size(), 2);
    EXPECT_EQ (states[0]->id, 3);
    EXPECT_EQ (states[1]->id, 4);

    // A count of zero or less must empty a filled list, so the list is refilled before each try.
    for (int count : { 0, -4 })
    {
        QELChannelStates::rebuild (states, 2);
        QELChannelStates::rebuild (states, count);
        EXPECT_EQ (states.size(), 0);
    }

    TrackedState::deleted.clear();
    QELChannelStates::rebuild (states, 3);
    QELChannelStates::clear (states);
    EXPECT_EQ (states.size(), 0);
    EXPECT_EQ (TrackedState::deleted.size(), 3u);
    // The ids now run from 9 to 11, deleted as 11, 10, 9. Read backwards that log is ascending,
    // which proves last-first order without naming the ids.
    EXPECT_TRUE (std::is_sorted (TrackedState::deleted.rbegin(), TrackedState::deleted.rend()));
}

// An effect that records the channels the all-channels form visits; it can
// shrink its channel count while running.
class RecordingEffect : public QELEffect
{
public:
    void prepareToPlay (double newSampleRate, int newNumChannels) override
    {
        sampleRate = newSampleRate;
        numChannels = newNumChannels;
    }

    void processSamples (float*, int numSamples, int channel) override
    {
        visited.push_back (channel);
        lastNumSamples = numSamples;
        // Makes the current channel the last one by lowering the count in the middle of the
        // all-channels loop.
        if (channel == shrinkAt)
            numChannels = channel + 1;
    }

    using QELEffect::processSamples;

    std::vector<int> visited;
    int lastNumSamples = -1;
    int shrinkAt = -1;
};

TEST (EffectInterface, AllChannelsFormReadsTheCountBeforeEachPass)
{
    RecordingEffect effect;
    EXPECT_EQ (effect.sampleRate, 44100.0);
    EXPECT_EQ (effect.numChannels, 1);

    float a[4] {}, b[4] {}, c[4] {};
    float* data[] { a, b, c };

    effect.prepareToPlay (48000.0, 3);
    effect.processSamples (data, 4);
    EXPECT_EQ (effect.visited, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (effect.lastNumSamples, 4);

    effect.visited.clear();
    // Three channels are prepared, but the pass over channel 1 lowers the count to 2. Channel 2 is
    // skipped only if the loop reads numChannels again instead of keeping a copy.
    effect.shrinkAt = 1;
    effect.processSamples (data, 4);
    EXPECT_EQ (effect.visited, (std::vector<int> { 0, 1 }));

    effect.visited.clear();
    effect.prepareToPlay (48000.0, 0);
    effect.processSamples (data, 4);
    EXPECT_TRUE (effect.visited.empty());

    // The base class's release leaves the rate and channel count from the last prepare in place.
    effect.releaseResources();
    EXPECT_EQ (effect.sampleRate, 48000.0);
    EXPECT_EQ (effect.numChannels, 0);
}
}
