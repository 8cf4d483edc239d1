/*
 * Checks the mains-hum generator: a square wave kept by a phase per channel, shaped by a high-pass
 * and four peak filters, then added to the signal. Most tests feed silence, so the output is the
 * hum itself, and compare it bit for bit with a second instance or with a chain built by hand.
 * prepareToPlay creates the channel states that processing needs; without them a call leaves the
 * audio alone. Phase and filter memory live in those states and carry on from block to block. The
 * last test counts heap allocations, to show that reserve lets blocks up to the reserved length
 * run without any.
 */
#include "dsp/QELHum.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
bool bitwiseEqual (const std::vector<float>& a, const std::vector<float>& b)
{
    // Sizes are compared first so that memcmp never reads past the shorter vector. Comparing bytes
    // also tells 0.0f from -0.0f.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool coefficientsEqual (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
{
    return std::memcmp (a.coefficients, b.coefficients, sizeof (a.coefficients)) == 0;
}

// With the five filters inactive the generator adds the bare square wave.
void bypassFilters (QELHumChannel& state)
{
    // Has to follow prepareToPlay, which builds new states whose filters have coefficients set and
    // so are active. An inactive filter passes its input through unchanged.
    for (auto* filter : { &state.highPass150, &state.peak200, &state.peak600, &state.peak1000, &state.peak1400 })
        filter->makeInactive();
}

// The hum added to silence, in blocks of the given lengths.
std::vector<float> humOfSilence (QELHum& hum, int channel, std::initializer_list<int> blockLengths)
{
    std::vector<float> output;
    for (int length : blockLengths)
    {
        // Each block starts as zeros, so what comes back is the hum alone. The generator's state
        // lives in hum, so a second call continues where the first one stopped.
        std::vector<float> block ((size_t) length, 0.0f);
        hum.processSamples (block.data(), length, channel);
        output.insert (output.end(), block.begin(), block.end());
    }
    return output;
}

TEST (QELHum, ConstructionValues)
{
    QELHum hum;
    EXPECT_EQ (hum.sampleRate, 44100.0);
    EXPECT_EQ (hum.numChannels, 1);
    EXPECT_EQ (hum.samplePeriod, 2.2675736961451248e-05);
    // The count is already 1 but no state exists before the first prepare, so numChannels alone
    // does not show that a channel can be processed.
    EXPECT_TRUE (hum.channels.isEmpty());
    // This is the float nearest to 3e-6, widened to double, which pins the level as a
    // single-precision value.
    EXPECT_EQ ((double) QELHum::humLevel, 3.000000106112566e-06);
}

TEST (QELHum, PrepareDesignsTheFiveFiltersInOrder)
{
    // The peaks' A, the square root of their single-precision gain factors.
    EXPECT_EQ ((double) std::sqrt ((float) QELDesign::decibelsToGain (10.0)), 1.778279423713684);
    EXPECT_EQ ((double) std::sqrt ((float) QELDesign::decibelsToGain (9.0)), 1.6788040399551392);
    EXPECT_EQ ((double) std::sqrt ((float) QELDesign::decibelsToGain (7.0)), 1.4962356090545654);

    QELHum hum;
    hum.prepareToPlay (48000.0, 1);
    // The second prepare must replace everything from the first: rate, sample period, state count
    // and coefficients.
    hum.prepareToPlay (96000.0, 2);
    EXPECT_EQ (hum.sampleRate, 96000.0);
    EXPECT_EQ (hum.numChannels, 2);
    EXPECT_EQ (hum.samplePeriod, 1.0 / 96000.0);
    ASSERT_EQ (hum.channels.size(), 2);

    for (auto* state : hum.channels)
    {
        EXPECT_EQ (state->phase, 0.0);
        EXPECT_TRUE (coefficientsEqual (state->highPass150.getCoefficients(), QELDesign::makeHighPass (96000.0, 150.0)));
        // The gain literals in these checks are 10, 10, 9 and 7 dB as factors; for example
        // 10^(9/20) = 2.818. The bitwise match also fixes the frequency and Q of each filter.
        EXPECT_TRUE (coefficientsEqual (state->peak200.getCoefficients(),
                                        QELDesign::makePeak (96000.0, 200.0, 1.0, 3.1622776601683795f)));
        EXPECT_TRUE (coefficientsEqual (state->peak600.getCoefficients(),
                                        QELDesign::makePeak (96000.0, 600.0, 5.0, 3.1622776601683795f)));
        EXPECT_TRUE (coefficientsEqual (state->peak1000.getCoefficients(),
                                        QELDesign::makePeak (96000.0, 1000.0, 5.0, 2.8183829312644537f)));
        EXPECT_TRUE (coefficientsEqual (state->peak1400.getCoefficients(),
                                        QELDesign::makePeak (96000.0, 1400.0, 5.0, 2.2387211385683394f)));
    }
}

TEST (QELHum, SquareWaveChangesSignAtSamples440And882)
{
    QELHum hum;
    hum.prepareToPlay (44100.0, 1);
    auto& state = *hum.channels[0];
    bypassFilters (state);

    // The phase advances before the first sample.
    float first = 0.0f;
    hum.processSamples (&first, 1, 0);
    // One step is 50 / 44100, so the wave runs at 50 Hz and a cycle lasts 882 samples.
    EXPECT_EQ (state.phase, 0.0011337868480725624);
    EXPECT_EQ (first, QELHum::humLevel);

    std::vector<float> rest (1199, 0.0f);
    // With the single sample before it, this block ends exactly on sample 440, so its phase can be
    // read before the rest is processed.
    hum.processSamples (rest.data(), 440, 0);
    // Sample i has the ideal phase (i + 1) / 882, which is 441 / 882 = 0.5 here. The repeated
    // additions leave it just above one half, and this sample is the first negative one.
    EXPECT_EQ (state.phase, 0.5000000000000038); // the phase of sample 440
    hum.processSamples (rest.data() + 440, 759, 0);

    // Putting the first sample back in front makes the index equal to the sample number, 1200 in
    // all.
    rest.insert (rest.begin(), first);
    for (size_t i = 0; i < rest.size(); ++i)
    {
        const float expected = (i < 440 || i >= 882) ? QELHum::humLevel : -QELHum::humLevel;
        ASSERT_EQ (rest[i], expected) << "sample " << i;
    }
}

// The phase depends only on the number of samples since the prepare.
TEST (QELHum, BlockSplittingKeepsThePhase)
{
    QELHum whole, split;
    whole.prepareToPlay (44100.0, 1);
    split.prepareToPlay (44100.0, 1);
    bypassFilters (*whole.channels[0]);
    bypassFilters (*split.channels[0]);

    const auto a = humOfSilence (whole, 0, { 5000 });
    // These lengths also add up to 5000, with a one-sample and an empty block among them.
    const auto b = humOfSilence (split, 0, { 1, 7, 440, 0, 1000, 3552 });
    EXPECT_TRUE (bitwiseEqual (a, b));
    // Exact equality: even the rounding gathered in the phase must not depend on where blocks end.
    EXPECT_EQ (whole.channels[0]->phase, split.channels[0]->phase);
}

TEST (QELHum, SilenceComesBackAsTheFilteredHumAlone)
{
    QELHum hum;
    hum.prepareToPlay (44100.0, 1);
    const auto output = humOfSilence (hum, 0, { 300, 1000, 64 });

    // The same square wave through the five filters, in table order.
    juce::IIRFilter filters[5];
    filters[0].setCoefficients (QELDesign::makeHighPass (44100.0, 150.0));
    filters[1].setCoefficients (QELDesign::makePeak (44100.0, 200.0, 1.0, (float) QELDesign::decibelsToGain (10.0)));
    filters[2].setCoefficients (QELDesign::makePeak (44100.0, 600.0, 5.0, (float) QELDesign::decibelsToGain (10.0)));
    filters[3].setCoefficients (QELDesign::makePeak (44100.0, 1000.0, 5.0, (float) QELDesign::decibelsToGain (9.0)));
    filters[4].setCoefficients (QELDesign::makePeak (44100.0, 1400.0, 5.0, (float) QELDesign::decibelsToGain (7.0)));

    // Supplies the unfiltered square wave, which then passes through the hand-built chain above.
    QELHum bare;
    bare.prepareToPlay (44100.0, 1);
    bypassFilters (*bare.channels[0]);
    std::vector<float> expected;
    // Uses the same block lengths as the call under test, because the framework filter can clear
    // very small state at the end of a block, so a different split could change bits.
    for (int length : { 300, 1000, 64 })
    {
        auto block = humOfSilence (bare, 0, { length });
        for (auto& filter : filters)
            filter.processSamples (block.data(), length);
        expected.insert (expected.end(), block.begin(), block.end());
    }

    EXPECT_TRUE (bitwiseEqual (output, expected));
    EXPECT_FALSE (bitwiseEqual (output, humOfSilence (bare, 0, { 1364 })));
}

TEST (QELHum, HumIsAddedToTheSignal)
{
    QELHum reference, hum;
    reference.prepareToPlay (44100.0, 1);
    hum.prepareToPlay (44100.0, 1);
    const auto alone = humOfSilence (reference, 0, { 2000 });

    std::vector<float> signal (2000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = (float) std::sin (0.01 * (double) i) * 0.001f;
    auto output = signal;
    hum.processSamples (output.data(), (int) output.size(), 0);

    // The sum must be exact, which shows that the filters act on the hum only and that it joins
    // the signal in one single-precision addition. Filtering the mix would change the signal too.
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ (output[i], signal[i] + alone[i]) << "sample " << i;
}

TEST (QELHum, ChannelsCarryTheSameHum)
{
    QELHum hum;
    hum.prepareToPlay (44100.0, 2);
    const auto left = humOfSilence (hum, 0, { 512, 512, 100 });
    const auto right = humOfSilence (hum, 1, { 512, 512, 100 });
    EXPECT_TRUE (bitwiseEqual (left, right));
    // Guards against a hollow pass, since two silent channels would also be equal.
    EXPECT_NE (left[700], 0.0f);
}

TEST (QELHum, AllChannelsFormAdvancesOnlyChannelZero)
{
    QELHum reference, hum;
    reference.prepareToPlay (44100.0, 1);
    hum.prepareToPlay (44100.0, 3);
    // 1200 samples from a lone channel: the first 600 are expected in all three buffers, the
    // second 600 when channel 0 continues.
    const auto alone = humOfSilence (reference, 0, { 600, 600 });

    std::vector<float> buffers[3] = { std::vector<float> (600, 0.0f), std::vector<float> (600, 0.5f),
                                      std::vector<float> (600, -0.25f) };
    float* channelData[] = { buffers[0].data(), buffers[1].data(), buffers[2].data() };
    hum.processSamples (channelData, 600);

    for (size_t i = 0; i < 600; ++i)
    {
        ASSERT_EQ (buffers[0][i], alone[i]);
        // The constant offsets show that channel 0's samples are added to the other channels and
        // do not overwrite them.
        ASSERT_EQ (buffers[1][i], 0.5f + alone[i]);
        ASSERT_EQ (buffers[2][i], -0.25f + alone[i]);
    }

    // Channels 1 and 2 were neither read nor advanced: they start the hum
    // from the beginning, while channel 0 goes on.
    EXPECT_EQ (hum.channels[1]->phase, 0.0);
    EXPECT_EQ (hum.channels[2]->phase, 0.0);
    const auto fresh = humOfSilence (hum, 1, { 600 });
    EXPECT_TRUE (bitwiseEqual (fresh, std::vector<float> (alone.begin(), alone.begin() + 600)));
    const auto continued = humOfSilence (hum, 0, { 600 });
    EXPECT_TRUE (bitwiseEqual (continued, std::vector<float> (alone.begin() + 600, alone.end())));
}

TEST (QELHum, EmptyBlockAddsNothingAndKeepsThePhase)
{
    QELHum hum;
    hum.prepareToPlay (44100.0, 1);
    // Moves the phase away from zero, so that a reset by the empty block would be noticed.
    humOfSilence (hum, 0, { 123 });
    const double phase = hum.channels[0]->phase;

    float sentinel[2] = { 0.25f, -0.5f };
    hum.processSamples (sentinel, 0, 0);
    float* channelData[] = { sentinel };
    hum.processSamples (channelData, 0);
    EXPECT_EQ (sentinel[0], 0.25f);
    EXPECT_EQ (sentinel[1], -0.5f);
    EXPECT_EQ (hum.channels[0]->phase, phase);
}

TEST (QELHum, ChannelWithoutStateIsLeftUntouched)
{
    const std::vector<float> original { 0.5f, -1.0f, 2.0f, 0.0f };
    auto buffer = original;
    float* channelData[] = { buffer.data(), buffer.data() };

    QELHum hum;
    hum.processSamples (buffer.data(), (int) buffer.size(), 0); // before the first prepare
    hum.processSamples (channelData, (int) buffer.size());
    EXPECT_EQ (buffer, original);

    hum.prepareToPlay (44100.0, 2);
    // One below the first channel, one past the last, and far outside.
    for (int channel : { -1, 2, 100 })
        hum.processSamples (buffer.data(), (int) buffer.size(), channel);
    // Channel 0 has a state here, so it is the negative length alone that must stop the work.
    hum.processSamples (buffer.data(), -4, 0);
    hum.processSamples (channelData, -4);
    EXPECT_EQ (buffer, original);

    // After a release the count stays but there are no states.
    hum.releaseResources();
    EXPECT_TRUE (hum.channels.isEmpty());
    EXPECT_EQ (hum.numChannels, 2);
    hum.processSamples (buffer.data(), (int) buffer.size(), 0);
    hum.processSamples (channelData, (int) buffer.size());
    EXPECT_EQ (buffer, original);

    // Preparing for zero channels is valid and leaves no states, so the all-channels form has
    // nothing to add.
    hum.prepareToPlay (44100.0, 0);
    EXPECT_TRUE (hum.channels.isEmpty());
    hum.processSamples (channelData, (int) buffer.size());
    EXPECT_EQ (buffer, original);

    // A new prepare after the release restarts the hum.
    hum.prepareToPlay (44100.0, 1);
    QELHum reference;
    reference.prepareToPlay (44100.0, 1);
    // Matching a fresh instance from the first sample shows that neither phase nor filter memory
    // survived the release.
    EXPECT_TRUE (bitwiseEqual (humOfSilence (hum, 0, { 256 }), humOfSilence (reference, 0, { 256 })));
}

TEST (QELHum, ProcessingAllocatesNothingOnceReserved)
{
    QELHum hum;
    hum.prepareToPlay (44100.0, 2);
    // Sizes the scratch for 512 samples, the longest block in the first measured scope.
    hum.reserve (512);

    std::vector<float> left (2048, 0.0f), right (2048, 0.0f);
    float* channelData[] = { left.data(), right.data() };

    // The counts are copied out and checked after the scopes end, which keeps the test framework's
    // own allocations out of them.
    long reserved = 0, firstLonger = 0, laterLonger = 0;
    {
        zavtest::ScopedAllocationCount scope;
        hum.processSamples (left.data(), 512, 0);
        hum.processSamples (right.data(), 100, 1);
        hum.processSamples (channelData, 512);
        reserved = scope.count();
    }
    {
        zavtest::ScopedAllocationCount scope;
        // 2048 samples exceed the reserved 512, so this call has to enlarge the scratch.
        hum.processSamples (left.data(), 2048, 0);
        firstLonger = scope.count();
    }
    {
        zavtest::ScopedAllocationCount scope;
        // The other channel, the all-channels form and a shorter block all fit in the enlarged
        // scratch, so it is shared between channels and keeps its size.
        hum.processSamples (right.data(), 2048, 1);
        hum.processSamples (channelData, 2048);
        hum.processSamples (left.data(), 1000, 0);
        laterLonger = scope.count();
    }

    EXPECT_EQ (reserved, 0);
    EXPECT_EQ (firstLonger, 1); // the scratch grows once
    EXPECT_EQ (laterLonger, 0);
}
}
