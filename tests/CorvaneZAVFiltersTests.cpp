/*
 * Exercises the filter section in three ways: it reads the coefficients the setters write,
 * measures frequency responses, and compares processed audio with a plain reference calculation.
 * Settings act only after a prepare has created the channel states, and a prepare discards the
 * filter coefficients, so the tests prepare first, then call the setters, then process. The
 * fixture holds one prepared section whose filter memories persist between runs, which is why
 * tests that measure several settings prepare again in between. Many comparisons are exact to the
 * bit, so the order and the precision of the arithmetic are part of what is checked.
 */
#include "dsp/CorvaneZAVFilters.h"

#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
//==============================================================================
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The sequence depends only on the seed, so two calls with the same seed and length give identical
// input for comparing two filters. Values run from -amplitude up to about +amplitude.
std::vector<float> whiteNoise (int numSamples, juce::int64 seed, float amplitude = 1.0f)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) numSamples);
    for (auto& x : samples)
        x = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return samples;
}

// Comparing bytes is stricter than comparing numbers: 0 and -0 count as different, and no rounding
// tolerance hides a changed calculation.
bool sameBits (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
{
    return std::memcmp (a.coefficients, b.coefficients, sizeof (a.coefficients)) == 0;
}

// Evaluates the biquad's transfer function on the unit circle. The five coefficients are b0, b1,
// b2, a1, a2, already divided by a0, hence the literal 1 in the denominator. At f = 0, z1 is 1; at
// half the sample rate it is -1 within rounding.
std::complex<double> response (const juce::IIRCoefficients& k, double sampleRate, double f)
{
    const auto z1 = std::polar (1.0, -twoPi * f / sampleRate);
    const auto* c = k.coefficients;
    return ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z1 * z1)
         / (1.0 + (double) c[3] * z1 + (double) c[4] * z1 * z1);
}

// Whether a filter changes a test signal (an inactive one never does).
bool filterIsActive (const juce::IIRFilter& filter)
{
    juce::IIRFilter probe (filter); // copies coefficients and the active flag, not the state
    auto signal = whiteNoise (64, 99);
    const auto original = signal;
    probe.processSamples (signal.data(), (int) signal.size());
    return signal != original;
}

// Gain of a measured impulse response at frequency f.
// Every channel state as a prepare creates it: one-pole at 0.1, 0.9 and 0,
// all three filters inactive with zero coefficients.
void expectFreshChannelStates (const CorvaneZAVFilters& section)
{
    for (auto* ch : section.channels)
    {
        EXPECT_EQ (ch->loBoostIn.load(), 0.1);
        EXPECT_EQ (ch->loBoostFeedback.load(), 0.9);
        EXPECT_EQ (ch->loBoostState, 0.0);
        for (auto* filter : { &ch->hiAttenShelf, &ch->hiBoostPeak, &ch->loAttenShelf })
        {
            // Both checks are needed: zero coefficients in an active filter would silence the
            // signal, while an inactive filter passes it whatever its coefficients are.
            EXPECT_TRUE (sameBits (filter->getCoefficients(), juce::IIRCoefficients()));
            EXPECT_FALSE (filterIsActive (*filter));
        }
    }
}

// Sums the Fourier series of the impulse response at one frequency, which need not fall on an FFT
// bin. The result is the gain of the whole chain only if the response has decayed by the end of
// the vector.
double gainAt (const std::vector<float>& impulseResponse, double sampleRate, double f)
{
    std::complex<double> sum;
    for (size_t n = 0; n < impulseResponse.size(); ++n)
        sum += (double) impulseResponse[n] * std::polar (1.0, -twoPi * f * (double) n / sampleRate);
    return std::abs (sum);
}

// Gives each test a section prepared for two channels at 44100 Hz, with scratch space for the
// blocks that run() sends.
class SectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        section.prepareToPlay (44100.0, 2);
        section.reserve (blockSize);
        // A new section has this flag set, and the saturated path adds a tiny offset even at zero
        // boost. Switching it off lets flat settings return the input exactly; tests of the
        // saturated path switch it on again.
        section.saturateHiBoost = false;
    }

    CorvaneZAVFiltersChannel& channel (int i) { return *section.channels[i]; }

    // Takes a copy and feeds it through in blocks of at most 512, so 1000 samples go as 512 and
    // 488. The channel's memories carry over from block to block and also into the next call.
    std::vector<float> run (std::vector<float> samples, int channelIndex = 0)
    {
        for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
            section.processSamples (samples.data() + start,
                                    (int) std::min ((size_t) blockSize, samples.size() - start),
                                    channelIndex);
        return samples;
    }

    static constexpr int blockSize = 512;
    CorvaneZAVFilters section;
};

//==============================================================================
TEST (SectionLifecycle, ConstructionAndPrepareDefaults)
{
    CorvaneZAVFilters section;
    EXPECT_EQ (section.sampleRate, 44100.0);
    EXPECT_EQ (section.numChannels, 1);
    EXPECT_TRUE (section.channels.isEmpty());
    EXPECT_EQ (section.loBoostGain.load(), 0.0);
    EXPECT_TRUE (section.saturateHiBoost.load());

    section.prepareToPlay (96000.0, 3);
    EXPECT_EQ (section.sampleRate, 96000.0);
    EXPECT_EQ (section.numChannels, 3);
    ASSERT_EQ (section.channels.size(), 3);
    expectFreshChannelStates (section);

    // A channel count of zero is valid and removes the states left by the previous prepare.
    section.prepareToPlay (44100.0, 0);
    EXPECT_TRUE (section.channels.isEmpty());
}

TEST_F (SectionTest, AllAmountsZeroReturnsTheInputExactly)
{
    const auto input = whiteNoise (4000, 1);
    for (int selector : { 0, 1, 2 })
        for (int index : { 0, 3, 6 })
        {
            SCOPED_TRACE (testing::Message() << "selector " << selector << ", index " << index);
            section.prepareToPlay (44100.0, 2);
            section.setLo (selector, 0.0, 0.0);
            section.setHi (index, 0.0, 0.5);
            section.setHiAtten (selector, 0.0);
            EXPECT_EQ (section.loBoostGain.load(), 0.0);
            EXPECT_FALSE (filterIsActive (channel (0).loAttenShelf));
            // Equality can be exact because a biquad with c0 = 1, c1 = c3 and c2 = c4 cancels its
            // own memory to zero, and the low-passed signal is multiplied by a gain of 0 before it
            // is added.
            EXPECT_EQ (run (input, 0), input);
            EXPECT_EQ (run (input, 1), input);
        }
}

TEST_F (SectionTest, SaturatedFlatBoostAddsTheClipOffset)
{
    // With no boost the difference signal is 0, so the saturated path adds 0.9 * 0 + 0.1 *
    // (softClip (0.01) - 0.01). The clip returns about 3e-7 less than its input, and a tenth of
    // that is the offset.
    const float offset = 0.1f * (QELDesign::softClip (0.01f) - 0.01f);
    EXPECT_EQ (offset, -2.9616059e-8f);

    section.saturateHiBoost = true;
    section.setLo (0, 0.0, 0.0);
    section.setHi (2, 0.0, 0.0);
    section.setHiAtten (1, 0.0);

    const auto input = whiteNoise (3000, 2);
    const auto output = run (input);
    // The cut and the low end are flat too, so the offset is the only change. It is added in
    // single precision, as in the section, to make the exact comparison hold.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], input[i] + offset) << i;
}

//==============================================================================
struct HiAttenCase
{
    // One row of the cut table: the selector, the shelf's corner in Hz, and its linear gain at the
    // top of the spectrum when the amount is 1. The gains used below equal -5, -12 and -15 dB.
    int selector;
    double corner;
    double fullCut;
};

class HiAttenTable : public SectionTest, public ::testing::WithParamInterface<HiAttenCase> {};

TEST_P (HiAttenTable, ShelfReachesTheBlendedCut)
{
    const auto c = GetParam();
    // The amount 0 must stay last, because the check after the loop reads the coefficients that
    // the final pass leaves behind.
    for (double amount : { 1.0, 0.5, 0.0 })
    {
        SCOPED_TRACE (amount);
        section.setHiAtten (c.selector, amount);
        // The amount blends linear gains, not decibels. For selector 1 at 0.5 this is (0.2511886 -
        // 1) * 0.5 + 1 = 0.6255943.
        const double g = (c.fullCut - 1.0) * amount + 1.0;
        const auto k = channel (0).hiAttenShelf.getCoefficients();
        // A setter writes the same coefficients to both channels, so the remaining checks need to
        // read only channel 0.
        EXPECT_TRUE (sameBits (k, channel (1).hiAttenShelf.getCoefficients()));
        EXPECT_NEAR (std::abs (response (k, 44100.0, 22050.0)), g, 2e-6);
        // At its corner the shelf reaches half of its decibels, which is the square root of the
        // linear gain: 0.6255943 gives about 0.7909.
        EXPECT_NEAR (std::abs (response (k, 44100.0, c.corner)), std::sqrt (g), 2e-6);
        EXPECT_NEAR (std::abs (response (k, 44100.0, 0.0)), 1.0, 1e-6);
    }
    // Written even when flat.
    EXPECT_EQ (channel (0).hiAttenShelf.getCoefficients().coefficients[0], 1.0f);
}

// The rows for 3 and -1 repeat the values of selector 0, because selectors outside 0 to 2 fall
// back to it.
INSTANTIATE_TEST_SUITE_P (Selectors, HiAttenTable,
                          ::testing::Values (HiAttenCase { 2, 20000.0, 0.5623413 },
                                             HiAttenCase { 1, 15000.0, 0.2511886 },
                                             HiAttenCase { 0, 10000.0, 0.1778279 },
                                             HiAttenCase { 3, 10000.0, 0.1778279 },
                                             HiAttenCase { -1, 10000.0, 0.1778279 }));

//==============================================================================
struct HiCase
{
    // One row of the bell table: the frequency index, the centre in Hz, and the expected quality
    // and peak boost at three settings of the Q control. A higher control value gives a broader
    // and lower bell.
    int index;
    double f;
    double q[3];      // bell quality for Q control 0, 0.5, 1
    double maxDb[3];
};

class HiTable : public SectionTest, public ::testing::WithParamInterface<HiCase> {};

// Works backwards from the stored coefficients to the quality and gain they were designed with,
// then confirms the peak independently through the frequency response.
TEST_P (HiTable, BellHasTheTabledQualityAndMaximum)
{
    const auto c = GetParam();
    const double controls[] { 0.0, 0.5, 1.0 };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (controls[i]);
        section.setHi (c.index, 1.0, controls[i]);
        const auto k = channel (0).hiBoostPeak.getCoefficients();
        EXPECT_TRUE (sameBits (k, channel (1).hiBoostPeak.getCoefficients()));

        // Recover alpha and A from c0 = (1 + alpha A) / a0, c4 = (1 - alpha / A) / a0.
        const double a0 = 2.0 / (1.0 + (double) k.coefficients[4]);
        // Since a0 = 1 + alpha / A, adding 1 to c4 leaves 2 / a0, which gives a0 and then this
        // quotient without knowing A.
        const double alphaOverA = a0 - 1.0;
        const double alphaTimesA = (double) k.coefficients[0] * a0 - 1.0;
        // The product of the two terms is alpha squared, as A cancels. Their quotient on the next
        // line is A squared, which is the bell's linear peak gain: 11.994 dB corresponds to about
        // 3.98.
        const double alpha = std::sqrt (alphaTimesA * alphaOverA);
        const double gain = alphaTimesA / alphaOverA;
        const double w = twoPi * c.f / 44100.0;

        // The bell is designed with alpha = sin (w) / (2 Q), solved here for Q. The tolerances
        // cover the four-digit table values and the single-precision coefficients.
        EXPECT_NEAR (0.5 * std::sin (w) / alpha, c.q[i], 6e-5);
        EXPECT_NEAR (20.0 * std::log10 (gain), c.maxDb[i], 6e-4);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (response (k, 44100.0, c.f))), c.maxDb[i], 6e-4);
    }

    // Boost 0: written, active and flat.
    section.setHi (c.index, 0.0, 0.3);
    // With c0 at 1 and c1 equal to c3 the numerator matches the denominator in these terms. The
    // zero coefficients left by a prepare would fail the first check, so this also proves that the
    // setter wrote something.
    const auto flat = channel (0).hiBoostPeak.getCoefficients();
    EXPECT_EQ (flat.coefficients[0], 1.0f);
    EXPECT_EQ (flat.coefficients[1], flat.coefficients[3]);
}

// The middle column is the mean of its neighbours, because quality and decibels both follow the Q
// control linearly: in the first row (0.7542 + 0.4324) / 2 = 0.5933 and (11.994 + 6.5) / 2 =
// 9.247.
INSTANTIATE_TEST_SUITE_P (Frequencies, HiTable, ::testing::Values (
    HiCase { 0, 3000.0, { 0.7542, 0.5933, 0.4324 }, { 11.994, 9.247, 6.5 } },
    HiCase { 1, 4000.0, { 0.7575, 0.5959, 0.4343 }, { 11.970, 9.235, 6.5 } },
    HiCase { 2, 5000.0, { 0.7617, 0.5992, 0.4367 }, { 11.940, 9.220, 6.5 } },
    HiCase { 3, 6000.0, { 0.7669, 0.6033, 0.4397 }, { 11.903, 9.202, 6.5 } },
    HiCase { 4, 8000.0, { 0.7800, 0.6136, 0.4472 }, { 11.812, 9.156, 6.5 } },
    HiCase { 5, 10000.0, { 0.7969, 0.6269, 0.4569 }, { 11.700, 9.100, 6.5 } },
    HiCase { 6, 16000.0, { 0.8700, 0.6844, 0.4988 }, { 11.263, 8.881, 6.5 } }));

TEST_F (SectionTest, OutOfRangeSelectorsBehaveAsZero)
{
    // Stores what index 0 writes for each setter. The loops then repeat the same amounts with
    // indices outside 0 to 6 for the bell and outside 0 to 2 for the others, and expect identical
    // bits.
    section.setHi (0, 0.7, 0.2);
    const auto hi = channel (0).hiBoostPeak.getCoefficients();
    section.setHiAtten (0, 0.6);
    const auto hiAtten = channel (0).hiAttenShelf.getCoefficients();
    section.setLo (0, 0.6, 0.4);
    const auto lo = channel (0).loAttenShelf.getCoefficients();
    const double loIn = channel (0).loBoostIn, gain = section.loBoostGain;

    for (int other : { 7, -1, 100 })
    {
        section.setHi (other, 0.7, 0.2);
        EXPECT_TRUE (sameBits (channel (0).hiBoostPeak.getCoefficients(), hi)) << other;
    }
    for (int other : { 3, -1 })
    {
        section.setHiAtten (other, 0.6);
        EXPECT_TRUE (sameBits (channel (0).hiAttenShelf.getCoefficients(), hiAtten)) << other;
        section.setLo (other, 0.6, 0.4);
        EXPECT_TRUE (sameBits (channel (0).loAttenShelf.getCoefficients(), lo)) << other;
        EXPECT_EQ (channel (0).loBoostIn.load(), loIn);
        EXPECT_EQ (section.loBoostGain.load(), gain);
    }
}

//==============================================================================
TEST_F (SectionTest, SetLoFullBoost)
{
    section.setLo (0, 1.0, 0.0);
    for (int i : { 0, 1 })
    {
        EXPECT_NEAR (channel (i).loBoostIn.load(), 0.0098106, 5e-8);
        // The two factors sum to 1, so the one-pole has a gain of exactly in / (1 - feedback) = 1
        // at DC, and loBoostGain alone sets the boost there.
        EXPECT_EQ (channel (i).loBoostFeedback.load(), 1.0 - channel (i).loBoostIn.load());
        EXPECT_FALSE (filterIsActive (channel (i).loAttenShelf));
    }
    EXPECT_NEAR (section.loBoostGain.load(), 4.7394084, 5e-8);
    // One-pole coefficient of a 69.1978 Hz corner.
    EXPECT_NEAR (-std::log (channel (0).loBoostFeedback.load()) * 44100.0 / twoPi, 69.1978, 1e-4);
    // The low-passed signal is added to the direct one, so the gain at DC is 1 + 4.7394 = 5.7394,
    // or about 15.18 dB.
    EXPECT_NEAR (20.0 * std::log10 (1.0 + section.loBoostGain.load()), 15.18, 0.005);
}

TEST_F (SectionTest, SetLoFullBoostAndFullAttenuation)
{
    section.setLo (0, 1.0, 1.0);
    EXPECT_NEAR (section.loBoostGain.load(), 3.3852917, 5e-8);
    // Full attenuation divides the boost gain by 1.4 and leaves the one-pole's corner where it
    // was, as the next check shows.
    EXPECT_NEAR (section.loBoostGain.load(), 4.7394084 / 1.4, 1e-7);
    EXPECT_NEAR (channel (0).loBoostIn.load(), 0.0098106, 5e-8);

    const auto k = channel (0).loAttenShelf.getCoefficients();
    EXPECT_TRUE (filterIsActive (channel (0).loAttenShelf));
    EXPECT_TRUE (sameBits (k, channel (1).loAttenShelf.getCoefficients()));
    const double shelfGain = 0.0645463;
    // The tolerance is wide because the corner is very low: the poles lie close to 1, so at DC the
    // numerator and denominator are small differences of large single-precision coefficients and
    // lose digits.
    EXPECT_NEAR (std::abs (response (k, 44100.0, 0.0)), shelfGain, 2e-3 * shelfGain);
    EXPECT_NEAR (std::abs (response (k, 44100.0, 92.7476)), std::sqrt (shelfGain), 2e-4);
    EXPECT_NEAR (std::abs (response (k, 44100.0, 22050.0)), 1.0, 1e-6);
}

TEST_F (SectionTest, SetLoLimitsTheBoostCornerBelowNyquist)
{
    // A boost this small asks for a very high corner, which is held at 0.49 of the sample rate,
    // here 21609 Hz. The input factor is then 1 - exp (-2 pi * 0.49) = 0.95398.
    section.setLo (2, 0.003, 0.0);
    EXPECT_NEAR (channel (0).loBoostIn.load(), 0.9539838, 5e-8);
    EXPECT_EQ (channel (0).loBoostIn.load(), 1.0 - std::exp (-twoPi * 0.49));
}

TEST_F (SectionTest, SetLoSwitchPoints)
{
    // An amount of exactly 0.0025 still counts as off, for the boost's low-pass as well as for the
    // shelf; 0.0026 below is already on. Off means factors of 1 and 0, which pass the signal
    // through the one-pole unfiltered.
    section.setLo (0, 0.0025, 0.0025);
    EXPECT_FALSE (filterIsActive (channel (0).loAttenShelf));
    EXPECT_EQ (channel (0).loBoostIn.load(), 1.0);
    EXPECT_EQ (channel (0).loBoostFeedback.load(), 0.0);

    section.setLo (0, 0.0, 0.0026);
    EXPECT_TRUE (filterIsActive (channel (0).loAttenShelf));
    const auto k = channel (0).loAttenShelf.getCoefficients();
    const double shelfGain = 0.9636871;
    EXPECT_NEAR (std::abs (response (k, 44100.0, 0.0)), shelfGain, 1e-5);
    // Just above the switch point the shelf is shallow and its corner high: 1135 Hz here, against
    // about 93 Hz at full attenuation.
    EXPECT_NEAR (std::abs (response (k, 44100.0, 1135.07)), std::sqrt (shelfGain), 2e-6);
    EXPECT_EQ (section.loBoostGain.load(), 0.0);

    // Small boosts add an unfiltered share of the signal.
    section.setLo (0, 0.002, 0.0);
    EXPECT_NEAR (section.loBoostGain.load(), 0.0227712, 5e-8);
    EXPECT_EQ (channel (0).loBoostIn.load(), 1.0);

    // Negative amounts: no gain, no shelf, straight low-pass.
    section.setLo (1, -0.5, -0.5);
    EXPECT_EQ (section.loBoostGain.load(), 0.0);
    EXPECT_FALSE (filterIsActive (channel (0).loAttenShelf));
    EXPECT_EQ (channel (0).loBoostIn.load(), 1.0);
}

//==============================================================================
TEST_F (SectionTest, SecondPrepareResetsEveryMemoryAndCoefficient)
{
    // Gives the filters non-default coefficients and fills the memories of both channels, so that
    // anything the next prepare fails to reset would show.
    section.setLo (1, 0.8, 0.7);
    section.setHi (3, 0.9, 0.1);
    section.setHiAtten (2, 0.8);
    run (whiteNoise (2048, 3), 0);
    run (whiteNoise (2048, 4), 1);
    const double gain = section.loBoostGain;

    section.prepareToPlay (44100.0, 2);
    ASSERT_EQ (section.channels.size(), 2);
    expectFreshChannelStates (section);

    EXPECT_EQ (section.loBoostGain.load(), gain);

    // The same settings on fresh states give the output of a fresh section.
    CorvaneZAVFilters fresh;
    fresh.prepareToPlay (44100.0, 2);
    fresh.saturateHiBoost = false;
    // Both sections need the setters again, since the prepare removed the coefficients along with
    // the memories.
    for (auto* s : { &section, &fresh })
    {
        s->setLo (0, 0.5, 0.5);
        s->setHi (1, 0.5, 0.5);
        s->setHiAtten (0, 0.5);
    }
    auto a = whiteNoise (1000, 5), b = a;
    // The block is longer than the 512 samples reserved by the fixture, and the other section
    // reserved nothing. Scratch space grows on demand, so neither affects the result.
    section.processSamples (a.data(), (int) a.size(), 1);
    fresh.processSamples (b.data(), (int) b.size(), 1);
    EXPECT_EQ (a, b);
}

TEST_F (SectionTest, PrepareKeepsGainAndSaturationFlag)
{
    section.setLo (0, 1.0, 0.0);
    section.saturateHiBoost = true;
    const double gain = section.loBoostGain;
    section.prepareToPlay (48000.0, 1);
    EXPECT_EQ (section.loBoostGain.load(), gain);
    EXPECT_TRUE (section.saturateHiBoost.load());

    // Between prepare and the setters: the one-pole at 0.1 / 0.9 scaled by the
    // kept gain is added; everything else passes.
    section.saturateHiBoost = false;
    auto x = whiteNoise (300, 6);
    const auto input = x;
    section.processSamples (x.data(), (int) x.size(), 0);
    double z = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The low-pass runs in double precision, but its output and the gain are each narrowed to
        // float before they are multiplied. Multiplying in double would change the last bits and
        // break the exact comparison.
        z = 0.1 * (double) input[i] + 0.9 * z;
        ASSERT_EQ (x[i], input[i] + (float) z * (float) gain) << i;
    }
    // Releasing removes the channel states only; gain, sample rate and channel count stay
    // readable.
    section.releaseResources();
    EXPECT_EQ (section.loBoostGain.load(), gain);
    EXPECT_EQ (section.sampleRate, 48000.0);
    EXPECT_EQ (section.numChannels, 1);
}

TEST (SectionLifecycle, SettersWithoutStateWriteNothing)
{
    CorvaneZAVFilters section;
    // The gain belongs to the section and not to a channel, yet without channel states setLo
    // leaves it alone too, so it stays at its initial 0.
    section.setLo (0, 1.0, 1.0);
    section.setHi (0, 1.0, 0.0);
    section.setHiAtten (0, 1.0);
    EXPECT_EQ (section.loBoostGain.load(), 0.0);

    section.prepareToPlay (44100.0, 1);
    section.setLo (0, 1.0, 0.0);
    const double gain = section.loBoostGain;
    section.releaseResources();
    EXPECT_TRUE (section.channels.isEmpty());

    // These amounts differ from those set before the release, so an unchanged gain shows that the
    // call had no effect.
    section.setLo (2, 0.3, 0.5);
    section.setHi (4, 1.0, 1.0);
    section.setHiAtten (1, 1.0);
    EXPECT_EQ (section.loBoostGain.load(), gain);
    EXPECT_TRUE (section.channels.isEmpty());
}

TEST_F (SectionTest, DeactivatedLoShelfResumesFromItsKeptState)
{
    // Boost 0: the section is the Lo attenuation shelf alone.
    section.setLo (0, 0.0, 1.0);
    juce::IIRFilter reference;
    // Setting coefficients makes the reference active with empty memory, the same starting point
    // as the section's shelf. The two Hi filters are still inactive after the fixture's prepare,
    // so they do not alter the signal.
    reference.setCoefficients (channel (0).loAttenShelf.getCoefficients());

    auto first = whiteNoise (700, 7), expectedFirst = first;
    section.processSamples (first.data(), (int) first.size(), 0);
    reference.processSamples (expectedFirst.data(), (int) expectedFirst.size());
    ASSERT_EQ (first, expectedFirst);

    section.setLo (0, 0.0, 0.0);
    const auto bypassIn = whiteNoise (500, 8);
    auto bypass = bypassIn;
    section.processSamples (bypass.data(), (int) bypass.size(), 0);
    EXPECT_EQ (bypass, bypassIn);

    section.setLo (0, 0.0, 1.0);
    auto third = whiteNoise (700, 9), expectedThird = third;
    section.processSamples (third.data(), (int) third.size(), 0);
    // The reference never receives the 500 bypassed samples. Agreement therefore means that the
    // section's shelf kept its memory frozen during the bypass, neither clearing nor updating it.
    reference.processSamples (expectedThird.data(), (int) expectedThird.size());
    EXPECT_EQ (third, expectedThird);

    // A shelf started from zero would differ at the start of the block.
    juce::IIRFilter restarted;
    restarted.setCoefficients (channel (0).loAttenShelf.getCoefficients());
    // Seed 9 repeats the input of the third block, so a differing first sample can come only from
    // the filter memory.
    auto fromZero = whiteNoise (700, 9);
    restarted.processSamples (fromZero.data(), (int) fromZero.size());
    EXPECT_NE (fromZero[0], third[0]);
}

TEST_F (SectionTest, ZeroSamplesAndChannelsWithoutStateTouchNothing)
{
    // With saturation on and every stage set to do something, a block that was processed by
    // mistake would change visibly.
    section.saturateHiBoost = true;
    section.setLo (0, 1.0, 0.5);
    section.setHi (0, 1.0, 0.0);
    section.setHiAtten (0, 1.0);
    run (whiteNoise (1000, 10));
    const double state = channel (0).loBoostState;
    ASSERT_NE (state, 0.0);

    std::vector<float> sentinel (16, 0.25f);
    const auto original = sentinel;
    section.processSamples (sentinel.data(), 0, 0);
    EXPECT_EQ (sentinel, original);
    EXPECT_EQ (channel (0).loBoostState, state);

    // For two channels, 2 is the first index past the end.
    for (int index : { 2, -1, 1000 })
    {
        section.processSamples (sentinel.data(), (int) sentinel.size(), index);
        EXPECT_EQ (sentinel, original) << index;
    }
    section.processSamples (sentinel.data(), -5, 0);
    EXPECT_EQ (sentinel, original);
    EXPECT_EQ (channel (0).loBoostState, state);

    // After a release even the all-channels form is harmless.
    section.releaseResources();
    // The channel count survives a release, so the array supplies two valid pointers, although
    // both name the same buffer.
    float* data[] { sentinel.data(), sentinel.data() };
    section.processSamples (data, (int) sentinel.size());
    section.processSamples (sentinel.data(), (int) sentinel.size(), 0);
    EXPECT_EQ (sentinel, original);

    CorvaneZAVFilters unprepared;
    unprepared.processSamples (sentinel.data(), (int) sentinel.size(), 0);
    EXPECT_EQ (sentinel, original);
}

//==============================================================================
// The section's arithmetic written out sample by sample on copies of its
// filters: single-precision products, double-precision one-pole.
struct ReferenceChannel
{
    // Copying a filter takes its coefficients and active flag but starts with empty memory. Build
    // this after the prepare and the setters and before any processing, or its memories will not
    // match those of the channel.
    explicit ReferenceChannel (const CorvaneZAVFiltersChannel& ch)
        : hiAtten (ch.hiAttenShelf), hiBoost (ch.hiBoostPeak), loAtten (ch.loAttenShelf),
          in (ch.loBoostIn), feedback (ch.loBoostFeedback)
    {
    }

    // Applies the stages in the section's order: high cut, bell, then the low shelf with the
    // low-passed signal added after it. The memories persist between calls, so a signal may be
    // split into blocks of any size.
    void process (float* x, int n, bool saturate, double gain)
    {
        hiAtten.processSamples (x, n);
        if (saturate)
        {
            std::vector<float> h (x, x + n);
            hiBoost.processSamples (h.data(), n);
            for (int i = 0; i < n; ++i)
            {
                // Subtracting the input isolates what the bell added, so only the boost is
                // saturated and the direct signal stays clean of it. The bias of 0.01 shifts the
                // working point of the clip and is subtracted afterwards.
                float v = h[(size_t) i] - x[i];
                const float linear = 0.9f * v;
                v = linear + 0.1f * (QELDesign::softClip (v + 0.01f) - 0.01f);
                x[i] = x[i] + v;
            }
        }
        else
        {
            hiBoost.processSamples (x, n);
        }

        std::vector<float> l ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // The low-pass must read the signal before the low shelf, which works in place and
            // would overwrite it. Hence its output goes to a separate buffer and is added only
            // after the shelf has run.
            z = in * (double) x[i] + feedback * z;
            l[(size_t) i] = (float) z;
        }
        const auto g = (float) gain;
        loAtten.processSamples (x, n);
        for (int i = 0; i < n; ++i)
            x[i] = x[i] + l[(size_t) i] * g;
    }

    juce::IIRFilter hiAtten, hiBoost, loAtten;
    double in, feedback, z = 0.0;
};

TEST_F (SectionTest, OutputIsBitExactWithTheArithmetic)
{
    struct Settings { int hiAttenSel; double hiAtten; int hiFreq; double hiBoost, hiQ; int loFreq; double loBoost, loAtten; };
    const Settings settings[] {
        { 0, 1.0, 0, 1.0, 0.0, 0, 1.0, 1.0 },
        { 2, 0.3, 6, 0.8, 1.0, 2, 0.5, 0.0 },
        { 1, 0.7, 3, 0.5, 0.4, 1, 0.1, 0.6 },
    };
    // Uneven sizes check that memories carry across block borders, and the 0 checks that an empty
    // block changes nothing. One cycle covers 894 samples, so 2000 samples take two cycles and
    // then blocks of 1, 17 and 194.
    const int blockSizes[] { 1, 17, 512, 300, 0, 64 };

    for (const auto& s : settings)
        for (bool saturate : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "hiFreq " << s.hiFreq << (saturate ? " saturated" : ""));
            section.prepareToPlay (44100.0, 2);
            section.saturateHiBoost = saturate;
            section.setLo (s.loFreq, s.loBoost, s.loAtten);
            section.setHi (s.hiFreq, s.hiBoost, s.hiQ);
            section.setHiAtten (s.hiAttenSel, s.hiAtten);

            for (int ch : { 0, 1 })
            {
                ReferenceChannel reference (channel (ch));
                auto signal = whiteNoise (2000, 20 + ch, 0.9f);
                auto expected = signal;
                size_t start = 0;
                for (int b = 0; start < signal.size(); b = (b + 1) % (int) std::size (blockSizes))
                {
                    const int n = (int) std::min ((size_t) blockSizes[b], signal.size() - start);
                    section.processSamples (signal.data() + start, n, ch);
                    reference.process (expected.data() + start, n, saturate, section.loBoostGain);
                    start += (size_t) n;
                }
                for (size_t i = 0; i < signal.size(); ++i)
                    ASSERT_EQ (signal[i], expected[i]) << "channel " << ch << ", sample " << i;
                // The unrounded memory is compared as well, since a small drift in double
                // precision could vanish when the output is rounded to float.
                EXPECT_EQ (channel (ch).loBoostState, reference.z);
            }
        }
}

//==============================================================================
// After loud input, digital silence lets the double-precision low-boost memory
// decay into the subnormal range, where it would stick and make every later
// sample slow. It is cleared there instead; the output stays what the
// arithmetic gives (a cleared memory only ever rounds to a zero sample).
TEST_F (SectionTest, SilenceAfterLoudInputLeavesNoSubnormalMemory)
{
    section.setLo (0, 1.0, 0.0);
    section.setHi (3, 0.0, 0.5);
    section.setHiAtten (1, 0.0);

    ReferenceChannel reference (channel (0));
    auto signal = whiteNoise (2048, 7, 0.9f);
    // At full boost the memory shrinks by a factor of about 0.99019 per silent sample, so it takes
    // roughly 72,000 samples to fall from 1 to the subnormal limit near 2.2e-308. The length
    // leaves ample room beyond that.
    signal.resize (400000, 0.0f);
    auto expected = signal;

    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
        section.processSamples (signal.data() + start, n, 0);
        reference.process (expected.data() + start, n, false, section.loBoostGain);
    }

    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ (signal[i], expected[i]) << "sample " << i;

    EXPECT_NE (std::fpclassify (reference.z), FP_NORMAL);   // the plain arithmetic ends subnormal or zero
    EXPECT_EQ (channel (0).loBoostState, 0.0);
    EXPECT_NE (std::fpclassify (channel (0).loBoostState), FP_SUBNORMAL);
}

//==============================================================================
TEST_F (SectionTest, ImpulseResponseMatchesTheDesignedGains)
{
    // The 32768 samples are long enough for the slowest decay here: the low-boost one-pole shrinks
    // to 0.99019 to the power 32768, which is about exp (-323), so cutting the response off there
    // costs no measurable accuracy.
    auto impulse = [] { std::vector<float> x (1 << 15, 0.0f); x[0] = 1.0f; return x; };

    // Boost alone: the bell's maximum at its centre.
    section.setLo (0, 0.0, 0.0);
    section.setHi (0, 1.0, 0.0);
    section.setHiAtten (0, 0.0);
    auto boosted = run (impulse());
    EXPECT_NEAR (20.0 * std::log10 (gainAt (boosted, 44100.0, 3000.0)), 11.994, 6e-4);
    EXPECT_NEAR (gainAt (boosted, 44100.0, 0.0), 1.0, 1e-4);

    // Full cut alone: half the shelf's decibels at the corner.
    section.prepareToPlay (44100.0, 2);
    section.setLo (0, 0.0, 0.0);
    section.setHi (0, 0.0, 0.0);
    section.setHiAtten (0, 1.0);
    auto cut = run (impulse());
    EXPECT_NEAR (20.0 * std::log10 (gainAt (cut, 44100.0, 10000.0)), -7.5, 1e-3);
    EXPECT_NEAR (20.0 * std::log10 (gainAt (cut, 44100.0, 22050.0)), -15.0, 1e-3);

    // Lo boost: 1 + loBoostGain at DC.
    section.prepareToPlay (44100.0, 2);
    section.setLo (0, 1.0, 0.0);
    section.setHi (0, 0.0, 0.0);
    section.setHiAtten (0, 0.0);
    auto lo = run (impulse());
    EXPECT_NEAR (gainAt (lo, 44100.0, 0.0), 1.0 + 4.7394084, 1e-3);
    for (double f : { 30.0, 69.1978, 300.0, 15000.0 })
    {
        // Unit path plus the scaled one-pole in / (1 - feedback z^-1).
        const auto z1 = std::polar (1.0, -twoPi * f / 44100.0);
        // Adds the direct path and the one-pole as complex numbers before taking the magnitude,
        // because the phase of the low-pass matters to the sum. At DC the fraction is 1 and the
        // result is 5.7394.
        const double expected = std::abs (1.0 + 4.7394084 * channel (0).loBoostIn.load()
                                                    / (1.0 - channel (0).loBoostFeedback.load() * z1));
        EXPECT_NEAR (gainAt (lo, 44100.0, f), expected, 1e-4 * expected) << f;
    }
}

//==============================================================================
class LowSampleRates : public ::testing::TestWithParam<double> {};

// Feeds four seconds of full-scale noise through designs whose nominal corners can lie above half
// the sample rate, where an unlimited design could become unstable.
TEST_P (LowSampleRates, FullBoostAndCutStayBounded)
{
    const double sampleRate = GetParam();
    struct Case { int hiAttenSel; double hiAtten; int hiFreq; double hiBoost, hiQ; };
    const Case cases[] {
        { 2, 1.0, 6, 1.0, 0.0 }, // 20 kHz cut, 16 kHz boost, narrow
        { 2, 0.0, 6, 1.0, 1.0 }, // 16 kHz broad boost
        { 1, 1.0, 5, 1.0, 0.0 }, // 15 kHz cut, 10 kHz boost
        { 2, 1.0, 6, 0.0, 0.0 }, // cut only
    };
    const auto noise = whiteNoise ((int) sampleRate * 4, 11);

    for (const auto& c : cases)
        for (bool saturate : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.hiAttenSel << "/" << c.hiFreq << (saturate ? " saturated" : ""));
            CorvaneZAVFilters section;
            section.prepareToPlay (sampleRate, 1);
            section.reserve (512);
            section.saturateHiBoost = saturate;
            section.setLo (2, 1.0, 1.0);
            section.setHi (c.hiFreq, c.hiBoost, c.hiQ);
            section.setHiAtten (c.hiAttenSel, c.hiAtten);

            auto x = noise;
            for (size_t start = 0; start < x.size(); start += 512)
                section.processSamples (x.data() + start, (int) std::min<size_t> (512, x.size() - start), 0);

            float peak = 0.0f;
            for (float v : x)
            {
                // Catches an overflow to infinity or NaN. The peak limit after the loop catches
                // growth that has not yet gone that far.
                ASSERT_TRUE (std::isfinite (v));
                peak = std::max (peak, std::abs (v));
            }
            EXPECT_LT (peak, 50.0f);
        }
}

// The limit of 0.49 times the rate is 15680 Hz at 32000, which lowers the 16 and 20 kHz corners,
// and 10804.5 Hz at 22050, which lowers the 15 kHz corner as well but not the 10 kHz one.
INSTANTIATE_TEST_SUITE_P (Rates, LowSampleRates, ::testing::Values (32000.0, 22050.0));

TEST (SectionCorners, LimitedBelowNyquistOnlyWhereNeeded)
{
    const auto fullCut = (float) QELDesign::decibelsToGain (-5.0);
    // With the Q control at 0 and the highest frequency index, d is 1 / 1.16 = 0.862. This gives a
    // quality of 0.75 / d = 0.87 and a boost of 6.5 * (1 + 0.85 d) = 11.263 dB, the last row of
    // the bell table.
    const double d = 1.0 / (0.4 * 0.4 + 1.0);
    const auto maxBoost = (float) QELDesign::decibelsToGain (6.5 * (1.0 + 0.85 * d));

    for (double sampleRate : { 22050.0, 32000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        CorvaneZAVFilters section;
        section.prepareToPlay (sampleRate, 1);
        section.setHiAtten (2, 1.0);
        section.setHi (6, 1.0, 0.0);
        // At 44100 Hz and above the limit is at least 21609 Hz, so both nominal corners are used
        // unchanged, and the bitwise checks confirm that no limiting takes place there.
        const double cutCorner = std::min (20000.0, 0.49 * sampleRate);
        const double boostCorner = std::min (16000.0, 0.49 * sampleRate);
        EXPECT_TRUE (sameBits (section.channels[0]->hiAttenShelf.getCoefficients(),
                               QELDesign::makeHighShelfWithSlope (sampleRate, cutCorner, 0.5, fullCut)));
        EXPECT_TRUE (sameBits (section.channels[0]->hiBoostPeak.getCoefficients(),
                               QELDesign::makePeak (sampleRate, boostCorner, 0.75 / d, maxBoost)));
    }
}

//==============================================================================
TEST (SectionAllocation, ProcessingAllocatesNothingOnceReserved)
{
    {
        // The counter sees the framework's allocations.
        zavtest::ScopedAllocationCount counter;
        juce::MemoryBlock block (1000);
        EXPECT_GT (counter.count(), 0);
    }

    CorvaneZAVFilters section;
    section.prepareToPlay (44100.0, 2);
    section.reserve (1024);
    section.setLo (0, 1.0, 1.0);
    section.setHi (0, 1.0, 0.0);
    section.setHiAtten (0, 1.0);
    // The buffers are created before a counter exists, so their own allocations are not counted.
    auto left = whiteNoise (1024, 12), right = whiteNoise (1024, 13);
    float* data[] { left.data(), right.data() };

    for (bool saturate : { true, false })
    {
        section.saturateHiBoost = saturate;
        zavtest::ScopedAllocationCount counter;
        // No block exceeds the 1024 samples reserved, which is the condition for allocating
        // nothing. The setters after the loop are held to the same rule.
        for (int n : { 1024, 1, 333, 0, 1024 })
        {
            section.processSamples (left.data(), n, 0);
            section.processSamples (right.data(), n, 1);
            section.processSamples (data, n);
        }
        section.setLo (1, 0.5, 0.5);
        section.setHi (3, 0.5, 0.5);
        section.setHiAtten (2, 0.5);
        EXPECT_EQ (counter.count(), 0) << (saturate ? "saturated" : "linear");
    }

    // A longer block grows the scratch once; after that nothing is allocated.
    std::vector<float> longBlock (4096, 0.5f);
    {
        // 4096 samples exceed the reserve, and the flag is still false from the last pass above,
        // so the linear path needs scratch space too.
        zavtest::ScopedAllocationCount counter;
        section.processSamples (longBlock.data(), (int) longBlock.size(), 0);
        EXPECT_GT (counter.count(), 0);
    }
    {
        zavtest::ScopedAllocationCount counter;
        section.processSamples (longBlock.data(), (int) longBlock.size(), 0);
        // Channel 1 has not had a block this long, yet nothing is allocated: the space gained
        // while processing channel 0 serves it as well.
        section.processSamples (longBlock.data(), 2000, 1);
        EXPECT_EQ (counter.count(), 0);
    }
}
}
