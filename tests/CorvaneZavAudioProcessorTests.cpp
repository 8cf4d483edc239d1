/*
 * Drives the audio processor through the calls a host makes and checks construction, factory
 * programs, the index-based parameters, prepare and release, and the processing chain. A test
 * usually builds a processor, often through makePrepared, changes parameters or writes
 * currentSettings directly, and then inspects stored fields, filter coefficients or the output
 * buffer. Expected results come from tables worked out by hand or from a separate effect object
 * fed the same inputs, and they are compared exactly where both sides do the same float
 * arithmetic. The wrapper type given to the next new processor is static framework state, so the
 * tests that set it put it back before they go on.
 */
#include "processor/CorvaneZavAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

// The parameter operations are the framework's legacy, index-based ones.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using CorvaneZAV::ChannelSettings;
using CorvaneZAV::CorvaneZavAudioProcessor;
using CorvaneZAV::ProgramSettings;

namespace
{
constexpr float drive = 7.65f;
// Rounded once, from the double quotient. Dividing 1.0f by drive would start from the already
// rounded 7.65f, and the exact comparisons below depend on the last bit.
constexpr float reciprocalDrive = (float) (1.0 / 7.65);

// Copies the coefficients into a std::array, so that a snapshot taken before a parameter write
// outlives the redesign and can be compared by content with ==, which a raw array would not allow.
std::array<float, 5> coefficientsOf (const juce::IIRFilter& filter)
{
    const auto c = filter.getCoefficients();
    return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
}

// Compares field by field without a tolerance, so a failure names the field. The checks are
// non-fatal, so one run reports all the differences. A field added to ChannelSettings must be
// added here too, or records that differ in it would count as equal.
void expectSameChannelSettings (const ChannelSettings& a, const ChannelSettings& b)
{
    EXPECT_EQ ((int) a.hiAttenFreq, (int) b.hiAttenFreq);
    EXPECT_EQ ((double) a.hiAtten, (double) b.hiAtten);
    EXPECT_EQ ((double) a.hiBoost, (double) b.hiBoost);
    EXPECT_EQ ((int) a.hiFreq, (int) b.hiFreq);
    EXPECT_EQ ((double) a.hiQ, (double) b.hiQ);
    EXPECT_EQ ((double) a.loBoost, (double) b.loBoost);
    EXPECT_EQ ((int) a.loFreq, (int) b.loFreq);
    EXPECT_EQ ((double) a.loAtten, (double) b.loAtten);
    EXPECT_EQ ((double) a.padGain, (double) b.padGain);
}

// Blocks 0, 1 and 2 are the stereo, mid and side settings. The trace supplies the block number,
// because a failure inside the helper would otherwise point to the same place for all three.
void expectSameSettings (const ProgramSettings& a, const ProgramSettings& b)
{
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE (block);
        expectSameChannelSettings (a.channelSettings[block], b.channelSettings[block]);
    }

    EXPECT_EQ ((int) a.activeChannel, (int) b.activeChannel);
    EXPECT_EQ ((bool) a.analog, (bool) b.analog);
    EXPECT_EQ ((bool) a.on, (bool) b.on);
    EXPECT_EQ ((double) a.level, (double) b.level);
}

// A buffer of a slow sine and a fast saw, different on each channel, at a
// level well inside the clip.
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, int seed = 0)
{
    // The saw runs over the 17 steps from -8 to 8, so its peak is 0.1 and the sum stays within
    // 0.5. After the drive that is at most 3.825, far below the clip at 16. Channel 1 starts its
    // sine 97 samples ahead of channel 0 and steps its saw by 4 instead of 3, so swapped or mixed
    // channels show up.
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.4f * (float) std::sin (0.013 * (i + 97 * (ch + seed)))
                                       + 0.1f * (float) (((i * (ch + 3)) % 17) - 8) / 8.0f);

    return buffer;
}

// A processor with the given channel counts, prepared at 44.1 kHz for blocks
// of up to 512 samples.
std::unique_ptr<CorvaneZavAudioProcessor> makePrepared (int numIns, int numOuts, int blockSize = 512)
{
    auto p = std::make_unique<CorvaneZavAudioProcessor>();
    // The layout has to be set before the prepare, which takes the number of channel states from
    // it. Changing the layout afterwards without another prepare leaves a mismatch, and blocks
    // then pass through unprocessed.
    p->setPlayConfigDetails (numIns, numOuts, 44100.0, blockSize);
    p->prepareToPlay (44100.0, blockSize);
    return p;
}

// Calls processBlock without taking the callback lock, so a processor used here must not be
// prepared or released from another thread at the same time. The MIDI buffer is empty because the
// processor accepts no MIDI.
void process (CorvaneZavAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
}

//==============================================================================
TEST (ProcessorConstruction, SettingsEqualProgramZeroAndEffectsAreUnprepared)
{
    CorvaneZavAudioProcessor p;

    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.lastStateRestoreTime, 0u);
    expectSameSettings (p.currentSettings, p.factoryPrograms[0]);
    EXPECT_TRUE (p.currentSettings.analog);
    EXPECT_TRUE (p.currentSettings.on);
    EXPECT_EQ ((int) p.currentSettings.activeChannel, 0);

    const ChannelSettings defaults;
    for (const auto& block : p.currentSettings.channelSettings)
        expectSameChannelSettings (block, defaults);

    // The level is the same number as the drive constant that the chain tests use.
    for (const auto& program : p.factoryPrograms)
        EXPECT_EQ ((double) program.level, 7.65);

    for (auto* section : { &p.stereoSection, &p.midSection, &p.sideSection })
    {
        EXPECT_TRUE (section->saturateHiBoost.load());
        EXPECT_EQ (section->sampleRate, 44100.0);
        // The channel count already says 1 while the list of channel states is empty: the states
        // come with the prepare, so code that indexes channels must go by the size of the list and
        // not by numChannels.
        EXPECT_EQ (section->numChannels, 1);
        EXPECT_EQ (section->channels.size(), 0);
        EXPECT_EQ (section->loBoostGain.load(), 0.0);
    }

    // 0.01 is the construction value. A prepare at 44.1 kHz would replace it with about 0.0045, so
    // this also shows that the constructor prepares nothing.
    EXPECT_EQ (p.transformer.envCoeff, 0.01);
    EXPECT_EQ (p.transformer.channels.size(), 0);
    EXPECT_EQ (p.hum.channels.size(), 0);
}

TEST (ProcessorConstruction, WrapperTypeComesFromTheFactory)
{
    // The type is picked up while a processor is being constructed, so it is set before the
    // declaration and reset right after it. If VST3 stayed set, processors built later would keep
    // their state on release and fail other tests.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    CorvaneZavAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    EXPECT_EQ (p.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (CorvaneZavAudioProcessor().wrapperType, juce::AudioProcessor::wrapperType_Undefined);
}

TEST (ProcessorConstruction, FactoryProgramsHoldTheirNamesAndRecords)
{
    CorvaneZavAudioProcessor p;
    const char* const names[] = { "Default", "BASS- Guitar", "DRUMS- Bright Overheads", "DRUMS- Kick Rock",
                                  "DRUMS- Snare Deep", "MIX- Drum Bus", "MIX- Master Bus Enhancer",
                                  "MIX- Stereo High Spread", "VOCALS- Airy Lead", "VOCALS- Female",
                                  "VOCALS- Male" };

    ASSERT_EQ (p.getNumPrograms(), 11);
    for (int k = 0; k < 11; ++k)
    {
        // The array index is the program number, so inserting or reordering programs changes what
        // a given number selects and fails here.
        EXPECT_EQ (p.programNames[k], names[k]);
        EXPECT_EQ (p.getProgramName (k), names[k]);
    }
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (11), "");

    // The values are single-precision numbers widened to double.
    const auto& bass = p.factoryPrograms[1].channelSettings[0];
    // The cast matters: the double 0.268 and the widened float 0.268f are different numbers, so a
    // comparison with the bare literal would fail.
    EXPECT_EQ ((double) bass.hiQ, (double) 0.268f);
    EXPECT_EQ ((double) bass.loBoost, (double) 0.524f);
    EXPECT_EQ ((double) bass.loAtten, (double) 0.022f);
    EXPECT_EQ ((int) bass.hiFreq, 0);
    // This is 10^-0.124, or -2.48 dB, the gain of a pad position of 0.876. The comparison allows a
    // few units in the last place, because a power function need not give the same last bits
    // everywhere.
    EXPECT_DOUBLE_EQ ((double) bass.padGain, 0.7516228717364432);
    EXPECT_DOUBLE_EQ ((double) p.factoryPrograms[5].channelSettings[0].padGain, 0.9549926279631119);
    // This is the float just above 0.9f, which widens to 0.8999999761581421, so writing (double)
    // 0.9f here would fail.
    EXPECT_EQ ((double) p.factoryPrograms[9].channelSettings[0].hiQ, 0.9000000357627869);

    // These two programs differ in name only. Editing one record without the other fails here.
    expectSameSettings (p.factoryPrograms[2], p.factoryPrograms[3]);

    // Programs 5 and 6 differ in the two switches only.
    const auto& drumBus = p.factoryPrograms[5].channelSettings[0];
    const auto& master = p.factoryPrograms[6].channelSettings[0];
    EXPECT_EQ ((int) drumBus.hiAttenFreq, 0);
    EXPECT_EQ ((int) master.hiAttenFreq, 1);
    EXPECT_EQ ((int) drumBus.loFreq, 1);
    EXPECT_EQ ((int) master.loFreq, 0);
    EXPECT_EQ ((double) drumBus.padGain, (double) master.padGain);

    // Program 7 sets the side block and selects it; the others leave the mid
    // and side blocks at the defaults.
    const ChannelSettings defaults;
    EXPECT_EQ ((int) p.factoryPrograms[7].activeChannel, 2);
    expectSameChannelSettings (p.factoryPrograms[7].channelSettings[0], defaults);
    EXPECT_EQ ((int) p.factoryPrograms[7].channelSettings[2].hiFreq, 5);
    // 0.01025390625 is 21 / 2048, which a float holds exactly, so no cast is needed.
    EXPECT_EQ ((double) p.factoryPrograms[7].channelSettings[2].loBoost, 0.01025390625);

    for (int k = 0; k < 11; ++k)
    {
        SCOPED_TRACE (k);
        const auto& program = p.factoryPrograms[k];
        EXPECT_TRUE (program.analog);
        EXPECT_TRUE (program.on);
        EXPECT_EQ ((int) program.activeChannel, k == 7 ? 2 : 0);
        expectSameChannelSettings (program.channelSettings[1], defaults);
        // Program 7 is left out because it is the one that sets its side block.
        if (k != 7)
            expectSameChannelSettings (program.channelSettings[2], defaults);
    }
}

TEST (ProcessorConstruction, SettingsRecordsCopyWhole)
{
    // The changes touch a nested block and two outer fields, so a copy that skipped any of these
    // places would still show the default there. Copy construction and assignment are separate
    // operations, hence the two targets.
    ProgramSettings a;
    a.channelSettings[2].hiBoost = 0.25;
    a.activeChannel = 1;
    a.on = false;

    ProgramSettings b = a;
    expectSameSettings (a, b);

    ProgramSettings c;
    c = a;
    expectSameSettings (a, c);
}

//==============================================================================
TEST (ProcessorParameters, NamesShortNamesAndDefaults)
{
    CorvaneZavAudioProcessor p;
    const char* const stereoNames[] = { "Hi atten. freq.", "Hi attenuation", "Hi boost", "Hi frequency", "Hi Q",
                                        "Lo boost", "Lo frequency", "Lo attenuation", "Pad" };
    const char* const stereoShort[] = { "HiAttenFreq", "HiAtten", "HiBoost", "HiFreq", "HiQ",
                                        "LoBoost", "LoFreq", "LoAtten", "Pad" };
    const float slotDefaults[] = { 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f };
    const char* const nameSuffix[] = { "", " mid", " side" };
    const char* const shortSuffix[] = { "", "M", "S" };

    ASSERT_EQ (p.getNumParameters(), 30);

    for (int block = 0; block < 3; ++block)
    {
        for (int slot = 0; slot < 9; ++slot)
        {
            // Parameters 0 to 26 are three blocks of nine slots. Index 24, for example, is 9 * 2 +
            // 6: slot 6 of the side block, "Lo frequency side".
            const int index = 9 * block + slot;
            SCOPED_TRACE (index);
            EXPECT_EQ (p.getParameterName (index), juce::String (stereoNames[slot]) + nameSuffix[block]);
            EXPECT_EQ (p.getParameterShortName (index), juce::String (stereoShort[slot]) + shortSuffix[block]);
            EXPECT_EQ (p.getParameterDefaultValue (index), slotDefaults[slot]);
        }
    }

    EXPECT_EQ (p.getParameterName (27), "Active channel");
    EXPECT_EQ (p.getParameterName (28), "Analog");
    EXPECT_EQ (p.getParameterName (29), "On");
    EXPECT_EQ (p.getParameterShortName (27), "ActiveChannel");
    EXPECT_EQ (p.getParameterShortName (28), "Analog");
    EXPECT_EQ (p.getParameterShortName (29), "On");
    EXPECT_EQ (p.getParameterDefaultValue (27), 0.0f);
    EXPECT_EQ (p.getParameterDefaultValue (28), 1.0f);
    EXPECT_EQ (p.getParameterDefaultValue (29), 1.0f);
    EXPECT_EQ (p.getParameterName (24), "Lo frequency side");
    EXPECT_EQ (p.getParameterShortName (24), "LoFreqS");

    for (int index = 0; index < 30; ++index)
    {
        SCOPED_TRACE (index);
        // This holds because nothing has been written yet. It ties the default table to the
        // settings record: Hi frequency, for instance, starts at position 3, which reads back as 3
        // / 6 = 0.5, the listed default.
        EXPECT_EQ (p.getParameterDefaultValue (index), p.getParameter (index));
    }

    // Indices outside 0..29, negative ones included, name nothing.
    for (int index : { -1, 30, 40, std::numeric_limits<int>::min() })
    {
        // Negative indices need their own check, since integer division truncates toward zero: -1
        // / 9 is 0, so splitting -1 into block and slot without a range test would land in the
        // stereo block.
        SCOPED_TRACE (index);
        EXPECT_EQ (p.getParameterName (index), "");
        EXPECT_EQ (p.getParameterShortName (index), "");
        EXPECT_EQ (p.getParameter (index), 0.0f);
        EXPECT_EQ (p.getParameterDefaultValue (index), 0.0f);
    }

    // The text is empty for valid and invalid indices alike.
    for (int index : { -1, 0, 8, 29, 30 })
        EXPECT_EQ (p.getParameterText (index), "");

    // The framework's defaults for the rest: continuous, no unit, automatable.
    EXPECT_EQ (p.getParameterNumSteps (3), std::numeric_limits<int>::max());
    EXPECT_EQ (p.getParameterLabel (3), "");
    EXPECT_TRUE (p.isParameterAutomatable (3));
    EXPECT_FALSE (p.isMetaParameter (3));
    EXPECT_EQ (p.getParameterName (24, 5), "Lo fr");
}

// One write, the value the settings field must then hold, and the value the host must read back.
// The written and read values differ where a switch rounds: 0.2499f on parameter 0 gives trunc
// (0.9998) = 0 and reads back as 0.0f.
struct MappingCase
{
    int index;
    float written;
    double stored;   // the field's value after the write (positions as numbers)
    float readBack;
};

class ProcessorParameterMapping : public ::testing::TestWithParam<MappingCase> {};

// The stored field that parameter i names, as a double.
static double storedValue (const CorvaneZavAudioProcessor& p, int index)
{
    const auto& s = p.currentSettings;
    // The last three indices must be handled first, because 27 / 9 is 3 and would index past the
    // three blocks. The field is read directly and not through getParameter, so that a wrong write
    // and a matching wrong read cannot cancel each other out.
    if (index == 27) return s.activeChannel;
    if (index == 28) return s.analog ? 1.0 : 0.0;
    if (index == 29) return s.on ? 1.0 : 0.0;

    const auto& b = s.channelSettings[index / 9];
    switch (index % 9)
    {
        case 0:  return b.hiAttenFreq;
        case 1:  return b.hiAtten;
        case 2:  return b.hiBoost;
        case 3:  return b.hiFreq;
        case 4:  return b.hiQ;
        case 5:  return b.loBoost;
        case 6:  return b.loFreq;
        case 7:  return b.loAtten;
        // Slot 8, the pad, falls to the default branch. It returns the stored linear gain, not the
        // position the host wrote. Callers must pass an index from 0 to 29.
        default: return b.padGain;
    }
}

TEST_P (ProcessorParameterMapping, StoresAndReadsBackExactly)
{
    const auto c = GetParam();
    CorvaneZavAudioProcessor p;
    // Two inputs are needed for the Active channel rows, because with one input that parameter
    // stays at 0. There is no prepare, so the rows also show that parameters can be written before
    // one.
    p.setPlayConfigDetails (2, 2, 44100.0, 512);

    p.setParameter (c.index, c.written);
    EXPECT_EQ (storedValue (p, c.index), c.stored);
    EXPECT_EQ (p.getParameter (c.index), c.readBack);
}

// Values outside 0 to 1 are not clamped: 1.25 on a three-position switch gives trunc (3.0) = 3 and
// reads back as 1.5, and a pad at 2.0 means +20 dB, a gain of 10. Pads have a floor at -100 dB,
// where the gain becomes 0. Position -4 is (1 + 4) * -20 = -100 dB, and -10 would be -220 dB, so
// both store 0 and both read back as 1 - 100 / 20 = -4.
INSTANTIATE_TEST_SUITE_P (Table, ProcessorParameterMapping, ::testing::Values (
    // three-position switches: trunc (2v + 0.5)
    MappingCase { 0, 0.2499f, 0, 0.0f },
    MappingCase { 0, 0.25f, 1, 0.5f },
    MappingCase { 0, 0.74f, 1, 0.5f },
    MappingCase { 0, 0.75f, 2, 1.0f },
    MappingCase { 6, 1.25f, 3, 1.5f },
    MappingCase { 15, -0.6f, 0, 0.0f },
    MappingCase { 24, 0.9f, 2, 1.0f },
    MappingCase { 0, -0.75f, -1, 2147483648.0f },
    // Hi frequency: trunc (6v + 0.5), read back as p / 6
    MappingCase { 3, 0.5f, 3, 0.5f },
    MappingCase { 3, 1.0f, 6, 1.0f },
    MappingCase { 3, 1.0f / 12.0f, 1, 0.1666666716337204f },
    MappingCase { 12, 0.08f, 0, 0.0f },
    MappingCase { 21, 0.8333333f, 5, 0.8333333134651184f },
    MappingCase { 3, 1.1f, 7, 7.0f / 6.0f },
    // amounts: the value widened
    MappingCase { 1, 0.3f, (double) 0.3f, 0.3f },
    MappingCase { 11, 0.123456f, (double) 0.123456f, 0.123456f },
    MappingCase { 25, 1.5f, 1.5, 1.5f },
    MappingCase { 22, -0.25f, -0.25, -0.25f },
    // pads: 10^(0.05 (1 - v) (-20))
    MappingCase { 8, 0.0f, std::pow (10.0, -1.0), 0.0f },
    MappingCase { 8, 1.0f, 1.0, 1.0f },
    MappingCase { 17, 0.5f, 0.31622776601683794, 0.5f },
    MappingCase { 26, 2.0f, 10.0, 2.0f },
    MappingCase { 8, -4.0f, 0.0, -4.0f },
    MappingCase { 8, -10.0f, 0.0, -4.0f },
    // Active channel with two inputs, and the on/off switches
    MappingCase { 27, 1.0f, 2, 1.0f },
    MappingCase { 27, 0.4f, 1, 0.5f },
    MappingCase { 28, 0.49f, 0, 0.0f },
    MappingCase { 28, 0.5f, 1, 1.0f },
    MappingCase { 29, 0.0f, 0, 0.0f },
    MappingCase { 29, 0.7f, 1, 1.0f }));

TEST (ProcessorParameters, AbsurdValuesStoreSomethingDefined)
{
    CorvaneZavAudioProcessor p;
    // Casting NaN, or a float beyond the int range, to int is undefined in C++. The expected
    // results therefore require a conversion that saturates: NaN gives 0, 6e30 the largest int and
    // -2e30 the smallest.
    p.setParameter (0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ ((int) p.currentSettings.channelSettings[0].hiAttenFreq, 0);
    p.setParameter (3, 1.0e30f);
    EXPECT_EQ ((int) p.currentSettings.channelSettings[0].hiFreq, std::numeric_limits<int>::max());
    p.setParameter (6, -1.0e30f);
    EXPECT_EQ ((int) p.currentSettings.channelSettings[0].loFreq, std::numeric_limits<int>::min());
}

TEST (ProcessorParameters, ActiveChannelNeedsTwoInputs)
{
    CorvaneZavAudioProcessor p;
    p.setPlayConfigDetails (1, 1, 44100.0, 512);
    // The value 1.0 maps to trunc (2.5) = 2, the side channel, but mid/side needs a left and a
    // right, so with one input the result has to be 0. The same write with two inputs below gives
    // 2.
    p.setParameter (27, 1.0f);
    EXPECT_EQ ((int) p.currentSettings.activeChannel, 0);
    EXPECT_EQ (p.getParameter (27), 0.0f);

    p.setPlayConfigDetails (2, 2, 44100.0, 512);
    p.setParameter (27, 1.0f);
    EXPECT_EQ ((int) p.currentSettings.activeChannel, 2);
    EXPECT_EQ (p.getParameter (27), 1.0f);
}

TEST (ProcessorParameters, MidAndSideWritesRecomputeOnlyWithTwoInputs)
{
    for (int numInputs : { 1, 2 })
    {
        SCOPED_TRACE (numInputs);
        auto p = makePrepared (numInputs, numInputs);
        // The mid and side sections have a channel state even with one input, so indexing channel
        // 0 is valid in both rounds.
        const auto midBefore = coefficientsOf (p->midSection.channels[0]->hiAttenShelf);
        const auto sideBefore = coefficientsOf (p->sideSection.channels[0]->hiBoostPeak);

        // Index 10 is 9 + 1, the mid Hi attenuation, and index 20 is 18 + 2, the side Hi boost.
        // The value is stored whatever the layout; only the filter redesign depends on the number
        // of inputs.
        p->setParameter (10, 1.0f);
        p->setParameter (20, 1.0f);
        EXPECT_EQ ((double) p->currentSettings.channelSettings[1].hiAtten, 1.0);
        EXPECT_EQ (p->getParameter (10), 1.0f);

        const bool recomputed = numInputs == 2;
        EXPECT_EQ (coefficientsOf (p->midSection.channels[0]->hiAttenShelf) != midBefore, recomputed);
        EXPECT_EQ (coefficientsOf (p->sideSection.channels[0]->hiBoostPeak) != sideBefore, recomputed);

        // The stored values reach the sections at the next prepare.
        p->prepareToPlay (44100.0, 512);
        CorvaneZAVFilters reference;
        reference.prepareToPlay (44100.0, 1);
        // The first argument is the switch position, left at its default of 1; the second is the
        // attenuation written above.
        reference.setHiAtten (1, 1.0);
        EXPECT_EQ (coefficientsOf (p->midSection.channels[0]->hiAttenShelf),
                   coefficientsOf (reference.channels[0]->hiAttenShelf));
    }
}

TEST (ProcessorParameters, EachWriteRecomputesOnlyItsGroup)
{
    auto p = makePrepared (1, 1);
    // This refers to a state owned by the section's channel list. A release empties that list, so
    // the test must not release the processor while it still uses the reference.
    auto& channel = *p->stereoSection.channels[0];

    const auto hiAtten = coefficientsOf (channel.hiAttenShelf);
    const auto hiBoost = coefficientsOf (channel.hiBoostPeak);
    const auto loAtten = coefficientsOf (channel.loAttenShelf);
    const auto loGain = p->stereoSection.loBoostGain.load();

    // Lo boost runs setLo with the stored frequency and attenuation.
    p->setParameter (5, 1.0f);
    EXPECT_NE (p->stereoSection.loBoostGain.load(), loGain);
    EXPECT_EQ (coefficientsOf (channel.hiAttenShelf), hiAtten);
    EXPECT_EQ (coefficientsOf (channel.hiBoostPeak), hiBoost);

    CorvaneZAVFilters reference;
    reference.prepareToPlay (44100.0, 1);
    // Position 1 and attenuation 0.0 are the stored defaults and 1.0 is the boost just written. A
    // match shows that the write passed the stored neighbours along and not stale or zeroed
    // values.
    reference.setLo (1, 1.0, 0.0);
    EXPECT_EQ (p->stereoSection.loBoostGain.load(), reference.loBoostGain.load());
    EXPECT_EQ (coefficientsOf (channel.loAttenShelf), coefficientsOf (reference.channels[0]->loAttenShelf));
    // The Lo boost has two parts, a gain shared by the section and an input factor in each channel
    // state. Both must follow the write.
    EXPECT_EQ (channel.loBoostIn.load(), reference.channels[0]->loBoostIn.load());

    // Pads, the Active channel and On run no setter.
    const auto afterLo = coefficientsOf (channel.loAttenShelf);
    // For parameter 29 the value 0.1 also switches the processor off, and even that must leave the
    // filters as they are.
    for (int index : { 8, 17, 26, 27, 29 })
        p->setParameter (index, 0.1f);
    EXPECT_EQ (coefficientsOf (channel.hiAttenShelf), hiAtten);
    EXPECT_EQ (coefficientsOf (channel.hiBoostPeak), hiBoost);
    EXPECT_EQ (coefficientsOf (channel.loAttenShelf), afterLo);
    (void) loAtten;

    // Writing outside the range changes nothing at all.
    const ProgramSettings before = p->currentSettings;
    p->setParameter (40, 1.0f);
    p->setParameter (-1, 1.0f);
    expectSameSettings (p->currentSettings, before);
}

TEST (ProcessorParameters, AnalogWritesTheSaturationFlagsOnly)
{
    auto p = makePrepared (1, 1);
    const auto hiBoost = coefficientsOf (p->stereoSection.channels[0]->hiBoostPeak);

    p->setParameter (28, 0.49f);
    EXPECT_FALSE (p->currentSettings.analog);
    // The flag has to reach all three sections, including mid and side, although this processor
    // has one input and runs in stereo mode.
    for (auto* section : { &p->stereoSection, &p->midSection, &p->sideSection })
        EXPECT_FALSE (section->saturateHiBoost.load());

    p->setParameter (28, 0.5f);
    EXPECT_TRUE (p->currentSettings.analog);
    for (auto* section : { &p->stereoSection, &p->midSection, &p->sideSection })
        EXPECT_TRUE (section->saturateHiBoost.load());

    EXPECT_EQ (coefficientsOf (p->stereoSection.channels[0]->hiBoostPeak), hiBoost);
}

//==============================================================================
TEST (ProcessorPrepare, PreparesEffectsAndDesignsFromTheSettings)
{
    CorvaneZavAudioProcessor p;
    p.setPlayConfigDetails (1, 1, 48000.0, 256);
    // Writing the fields directly bypasses setParameter, so no section setter has run. Whatever
    // the sections hold afterwards can come only from the prepare.
    p.currentSettings.activeChannel = 2;
    p.currentSettings.analog = false;
    p.currentSettings.channelSettings[2].hiBoost = 0.7;
    p.prepareToPlay (48000.0, 256);

    EXPECT_EQ (p.stereoSection.channels.size(), 1);
    EXPECT_EQ (p.midSection.channels.size(), 1);
    EXPECT_EQ (p.sideSection.channels.size(), 1);
    EXPECT_EQ (p.transformer.channels.size(), 1);
    EXPECT_EQ (p.hum.channels.size(), 1);
    EXPECT_EQ (p.stereoSection.sampleRate, 48000.0);
    // The prepare pulls the 2 written above back to 0, because the layout has one input.
    EXPECT_EQ ((int) p.currentSettings.activeChannel, 0);
    EXPECT_FALSE (p.sideSection.saturateHiBoost.load());

    CorvaneZAVFilters reference;
    reference.prepareToPlay (48000.0, 1);
    // 3 and 0.5 are the default Hi frequency position and Q. The reference is prepared at the same
    // 48 kHz, which the exact coefficient match depends on.
    reference.setHi (3, 0.7, 0.5);
    EXPECT_EQ (coefficientsOf (p.sideSection.channels[0]->hiBoostPeak),
               coefficientsOf (reference.channels[0]->hiBoostPeak));
}

TEST (ProcessorPrepare, ReleaseFreesStateExceptUnderVst3)
{
    auto p = makePrepared (2, 2);
    p->releaseResources();
    EXPECT_EQ (p->stereoSection.channels.size(), 0);
    EXPECT_EQ (p->midSection.channels.size(), 0);
    EXPECT_EQ (p->sideSection.channels.size(), 0);
    EXPECT_EQ (p->hum.channels.size(), 0);
    // The transformer keeps its states because its release is the base class's, which does
    // nothing.
    EXPECT_EQ (p->transformer.channels.size(), 2);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    CorvaneZavAudioProcessor vst3;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    vst3.setPlayConfigDetails (2, 2, 44100.0, 512);
    vst3.prepareToPlay (44100.0, 512);
    vst3.releaseResources();
    EXPECT_EQ (vst3.stereoSection.channels.size(), 2);
    EXPECT_EQ (vst3.hum.channels.size(), 2);

    // Processing continues normally after the release.
    auto buffer = makeSignal (2, 256);
    const auto input = buffer;
    process (vst3, buffer);
    // A processor without channel states passes blocks through unchanged, so a changed sample
    // shows that the states survived and were used.
    EXPECT_NE (buffer.getSample (0, 100), input.getSample (0, 100));
}

TEST (ProcessorPrepare, PrepareAndReleaseWaitForTheCallbackLock)
{
    // A block in progress holds the callback lock (the wrappers take it around
    // processBlock); a prepare or release from another thread must wait for it.
    auto p = makePrepared (2, 2);

    // The order matters: each round expects two channel states while the lock is held, so the
    // release, which removes them, has to come last.
    for (bool release : { false, true })
    {
        SCOPED_TRACE (release);
        std::atomic<bool> done { false };
        // Declared outside the lock's scope so that it can be joined after the lock is gone.
        // Joining while the lock is held would deadlock, as the other thread is waiting for it.
        std::thread other;
        {
            const juce::ScopedLock blockInProgress (p->getCallbackLock());
            other = std::thread ([&]
            {
                if (release)
                    p->releaseResources();
                else
                    p->prepareToPlay (48000.0, 256);
                done = true;
            });

            // Gives the other thread time to reach the lock. If it starts late, the checks below
            // still hold, so a slow machine cannot cause a false failure.
            juce::Thread::sleep (50);
            EXPECT_FALSE (done.load());
            EXPECT_EQ (p->stereoSection.channels.size(), 2);
        }
        other.join();
        EXPECT_TRUE (done.load());
    }

    EXPECT_EQ (p->stereoSection.channels.size(), 0);
}

//==============================================================================
class ProcessorChain : public ::testing::Test
{
protected:
    // Clean mode: no noise, no hum, no clip or transformer, no saturation.
    static void setClean (CorvaneZavAudioProcessor& p) { p.setParameter (28, 0.0f); }
};

TEST_F (ProcessorChain, OffPassesInputAndDrawsNoNoise)
{
    auto p = makePrepared (1, 2);
    p->setParameter (29, 0.0f);
    // Analog mode is on by default, so noise and hum would run here. Unchanged generator states
    // show that the off switch skips them, not merely that their output is dropped.
    const auto noiseState = p->noise.state;
    const double humPhase = p->hum.channels[0]->phase;

    auto buffer = makeSignal (2, 300);
    const auto input = buffer;
    process (*p, buffer);

    for (int i = 0; i < 300; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        // Channel 1 has no input behind it, so it is cleared even when the processor is off,
        // although the buffer arrives with signal in it.
        EXPECT_EQ (buffer.getSample (1, i), 0.0f);
    }
    EXPECT_EQ (p->noise.state, noiseState);
    EXPECT_EQ (p->hum.channels[0]->phase, humPhase);
}

TEST_F (ProcessorChain, FlatCleanChainScalesByTheDriveAndItsReciprocal)
{
    for (int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        auto p = makePrepared (numChannels, numChannels);
        setClean (*p);

        auto buffer = makeSignal (numChannels, 512);
        const auto input = buffer;
        process (*p, buffer);

        // The parentheses follow the chain's two roundings, first the drive and then its
        // reciprocal. Folding the constants into one factor would change the last bit of some
        // samples and break the exact comparison.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), (input.getSample (ch, i) * drive) * reciprocalDrive) << i;
    }

    // The rounded product is one float step above 1, so a flat clean chain does not return its
    // input bit for bit and the test above cannot compare with the bare input.
    EXPECT_EQ (drive * reciprocalDrive, 1.0000001f);
}

TEST_F (ProcessorChain, StereoPadScalesAheadOfTheSection)
{
    auto p = makePrepared (2, 2);
    setClean (*p);
    p->setParameter (8, 0.5f);
    p->setParameter (17, 0.0f);   // the mid and side pads play no part in stereo mode
    p->setParameter (26, 0.0f);
    // Position 0.5 is -10 dB, a gain of about 0.3162. It is narrowed to float before use, because
    // a product taken in double could round differently.
    const auto pad = (float) p->currentSettings.channelSettings[0].padGain;

    auto buffer = makeSignal (2, 256);
    const auto input = buffer;
    process (*p, buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), ((input.getSample (ch, i) * drive) * pad) * reciprocalDrive);
}

TEST_F (ProcessorChain, MidSideFlatReturnsLeftAndRight)
{
    for (int active : { 1, 2 })
    {
        SCOPED_TRACE (active);
        auto p = makePrepared (2, 2);
        setClean (*p);
        p->currentSettings.activeChannel = active;
        // This sets the stereo pad to -20 dB. If either value of the active channel ran the stereo
        // path, the output would be a tenth of the input.
        p->setParameter (8, 0.0f);   // the stereo pad plays no part in mid/side mode

        auto buffer = makeSignal (2, 512);
        const auto input = buffer;
        process (*p, buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-6f) << ch << " " << i;
    }
}

TEST_F (ProcessorChain, MidSideEncodesWithHalfThePads)
{
    auto p = makePrepared (2, 2);
    setClean (*p);
    p->setPlayConfigDetails (2, 2, 44100.0, 512);
    p->setParameter (27, 1.0f);
    p->setParameter (26, 0.0f);   // side pad -20 dB: the side is scaled by 0.05

    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.5f);    // L
        buffer.setSample (1, i, -0.5f);   // R: a pure side signal
    }
    process (*p, buffer);

    // Mid is 0; side = (L - R) * 7.65 * 0.05 = 0.3825 internally, back at 0.05.
    for (int i = 0; i < 64; ++i)
    {
        // The halving is done entirely in the encoding. Decoding adds and subtracts: left is (0 +
        // 0.3825) / 7.65 = 0.05 and right is (0 - 0.3825) / 7.65 = -0.05.
        EXPECT_NEAR (buffer.getSample (0, i), 0.05f, 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (1, i), -0.05f, 1.0e-6f);
    }
}

TEST_F (ProcessorChain, OneInputStaysStereoWhateverTheActiveChannel)
{
    auto p = makePrepared (1, 1);
    setClean (*p);
    // A write through setParameter would have ended as 0 with one input. The direct write gets
    // past that, so processBlock itself must check the number of inputs before it takes the
    // mid/side path.
    p->currentSettings.activeChannel = 2;   // as program 7 would set it
    p->setParameter (8, 0.5f);
    const auto pad = (float) p->currentSettings.channelSettings[0].padGain;

    auto buffer = makeSignal (1, 256);
    const auto input = buffer;
    process (*p, buffer);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), ((input.getSample (0, i) * drive) * pad) * reciprocalDrive);
}

TEST_F (ProcessorChain, AnalogClipsAtSixteenAndTurnsNaNIntoSixteen)
{
    // The clip sits ahead of the transformer; compare with the transformer
    // fed the clipped value directly.
    for (float value : { 20.0f / 7.65f, -20.0f / 7.65f, std::numeric_limits<float>::quiet_NaN(), 1.0e30f })
    {
        SCOPED_TRACE (value);
        auto p = makePrepared (1, 1);
        p->setParameter (8, 1.0f);

        juce::AudioBuffer<float> buffer (1, 256);
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, value);
        process (*p, buffer);

        CorvaneZAVTransfo transformer;
        transformer.prepareToPlay (44100.0, 1);
        // The comparison of value with itself is true for NaN only, which the clip turns into +16.
        const float clipped = (value > 0.0f || value != value) ? 16.0f : -16.0f;
        std::vector<float> expected (256, clipped);
        transformer.processSamples (expected.data(), 256, 0);

        for (int i = 0; i < 256; ++i)
        {
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
            // The match can be exact although noise and hum are on: they are far too small to
            // bring a driven value of 20 back under 16, so the transformer sees the same constant
            // in each sample.
            ASSERT_EQ (buffer.getSample (0, i), expected[(size_t) i] * reciprocalDrive) << i;
        }
    }
}

TEST_F (ProcessorChain, CleanModeDoesNotClip)
{
    auto p = makePrepared (1, 1);
    setClean (*p);
    juce::AudioBuffer<float> buffer (1, 16);
    buffer.clear();
    buffer.setSample (0, 3, 100.0f);
    process (*p, buffer);
    // The sample is 765 after the drive. With the clip in place the output would be only about 16
    // / 7.65, or roughly 2.
    EXPECT_GT (buffer.getSample (0, 3), 99.0f);
}

TEST_F (ProcessorChain, AnalogNoiseIsSeededAndDiffersPerChannel)
{
    auto run = [] (std::uint64_t seed)
    {
        // Each run builds a new processor, so filter and hum states start out equal and the seed
        // is the one thing that can make two runs differ. Seeding comes after the prepare, so
        // nothing the prepare does to the generator can affect the result.
        auto p = makePrepared (2, 2);
        p->noise.seed (seed);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        process (*p, buffer);
        return buffer;
    };

    const auto a = run (1234), b = run (1234), c = run (99);
    bool channelsDiffer = false, seedsDiffer = false;
    float peak = 0.0f;

    for (int i = 0; i < 512; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
            // The flags collect over the whole block, because single samples of two different
            // noise streams may happen to be equal.
            seedsDiffer |= a.getSample (ch, i) != c.getSample (ch, i);
            peak = juce::jmax (peak, std::abs (a.getSample (ch, i)));
        }
        channelsDiffer |= a.getSample (0, i) != a.getSample (1, i);
    }

    EXPECT_TRUE (channelsDiffer);
    EXPECT_TRUE (seedsDiffer);
    EXPECT_GT (peak, 0.0f);
    EXPECT_LT (peak, 1.0e-4f);   // a faint floor at the host's level
}

TEST_F (ProcessorChain, NoiseDrawsOnePerSampleInChannelOrder)
{
    // With everything but the drive and noise flat, one channel's first
    // sample carries the first draw.
    auto p = makePrepared (2, 2);
    p->noise.seed (42);
    CorvaneZAV::NoiseGenerator reference;
    reference.seed (42);

    juce::AudioBuffer<float> buffer (2, 100);
    buffer.clear();
    process (*p, buffer);

    // Two channels of 100 samples take 200 draws. Equal states mean that the block drew exactly
    // that many, so an extra or skipped draw fails here.
    for (int k = 0; k < 200; ++k)
        reference.next();
    EXPECT_EQ (p->noise.state, reference.state);

    CorvaneZAV::NoiseGenerator range;
    for (int k = 0; k < 10000; ++k)
    {
        const int r = range.next();
        ASSERT_GE (r, 0);
        ASSERT_LE (r, CorvaneZAV::NoiseGenerator::maxValue);
    }
}

TEST_F (ProcessorChain, ZeroSampleBlocksChangeNothing)
{
    for (int active : { 0, 1 })
    {
        SCOPED_TRACE (active);
        auto p = makePrepared (2, 2);
        // Covers both the stereo and the mid/side path, with analog mode left on so that noise and
        // hum would advance if any sample were processed.
        p->currentSettings.activeChannel = active;
        const auto noiseState = p->noise.state;
        const double humPhase = p->hum.channels[0]->phase;

        juce::AudioBuffer<float> buffer (2, 0);
        process (*p, buffer);

        EXPECT_EQ (p->noise.state, noiseState);
        EXPECT_EQ (p->hum.channels[0]->phase, humPhase);
    }
}

TEST_F (ProcessorChain, ExtraOutputsAreCleared)
{
    for (bool on : { true, false })
    {
        SCOPED_TRACE (on);
        auto p = makePrepared (1, 2);
        p->setParameter (29, on ? 1.0f : 0.0f);
        // The signal also fills channel 1, so zeros found there afterwards come from the clearing
        // and not from an empty buffer.
        auto buffer = makeSignal (2, 128);
        process (*p, buffer);

        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (buffer.getSample (1, i), 0.0f);
    }
}

TEST_F (ProcessorChain, UnpreparedReleasedOrMismatchedBlocksPassThrough)
{
    auto expectPassThrough = [] (CorvaneZavAudioProcessor& p, int numChannels)
    {
        auto buffer = makeSignal (numChannels, 128);
        const auto input = buffer;
        process (p, buffer);
        // The loop stops at the smaller count, because the buffer may have fewer channels than the
        // processor has inputs, and channels beyond the inputs are not passed through.
        for (int ch = 0; ch < juce::jmin (numChannels, p.getTotalNumInputChannels()); ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    };

    {
        CorvaneZavAudioProcessor never;
        never.setPlayConfigDetails (2, 2, 44100.0, 128);
        expectPassThrough (never, 2);
    }
    {
        auto released = makePrepared (2, 2);
        // Selects mid/side, so the path that needs the mid and side states is the one that meets
        // the released sections.
        released->currentSettings.activeChannel = 1;
        released->releaseResources();
        expectPassThrough (*released, 2);
    }
    {
        auto changed = makePrepared (1, 1);
        // The layout now has two inputs but the sections still hold one channel state, which a
        // block must notice before it indexes channel 1.
        changed->setPlayConfigDetails (2, 2, 44100.0, 128);
        expectPassThrough (*changed, 2);
    }
    {
        // A buffer with fewer channels than the inputs.
        auto shortBuffer = makePrepared (2, 2);
        expectPassThrough (*shortBuffer, 1);
    }
}

TEST_F (ProcessorChain, BlocksAllocateNothingOncePrepared)
{
    for (bool analog : { false, true })
    {
        for (int active : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "analog " << analog << " active " << active);
            auto p = makePrepared (2, 2, 512);
            p->setParameter (28, analog ? 1.0f : 0.0f);
            p->setParameter (27, active ? 0.5f : 0.0f);
            // Raises the stereo Hi boost (2), the mid Hi boost (9 + 2) and the side Lo boost (18 +
            // 5), so that the boost code has work to do in both modes.
            p->setParameter (2, 0.8f);
            p->setParameter (11, 0.8f);
            p->setParameter (23, 0.8f);

            // Both buffers and the MIDI buffer are created before counting starts, since making
            // them may allocate.
            auto full = makeSignal (2, 512);
            auto odd = makeSignal (2, 97, 5);
            juce::MidiBuffer midi;
            long allocations = 0;
            {
                zavtest::ScopedAllocationCount counter;
                // Alternating 512 and 97 samples shows that a change of block size within the
                // announced maximum does not resize anything.
                for (int block = 0; block < 8; ++block)
                    p->processBlock (block % 2 == 0 ? full : odd, midi);
                // Read while the counter is still alive and checked outside its scope, so that
                // allocations made by the test framework are not counted.
                allocations = counter.count();
            }
            EXPECT_EQ (allocations, 0);

            // A block longer than announced grows the scratch once.
            juce::AudioBuffer<float> longer (2, 2048);
            longer.clear();
            // This first long block is deliberately left uncounted; the second one of the same
            // length must then find the scratch large enough.
            p->processBlock (longer, midi);
            {
                zavtest::ScopedAllocationCount counter;
                p->processBlock (longer, midi);
                allocations = counter.count();
            }
            EXPECT_EQ (allocations, 0);
        }
    }
}

TEST (ProcessorIdentity, HostFacingAnswers)
{
    CorvaneZavAudioProcessor p;
    EXPECT_EQ (p.getName(), "ZAV-610");
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getInputChannelName (1), "2");
    EXPECT_EQ (p.getInputChannelName (9), "10");
    EXPECT_EQ (p.getOutputChannelName (9), "10");
    // The name is simply the index plus one, with no range check, so -3 becomes "-2".
    EXPECT_EQ (p.getOutputChannelName (-3), "-2");
    EXPECT_TRUE (p.isInputChannelStereoPair (0));
    EXPECT_TRUE (p.isOutputChannelStereoPair (5));
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // Analog mode adds noise even to silent input, so a host must not skip blocks merely because
    // they are silent.
    EXPECT_FALSE (p.silenceInProducesSilenceOut());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_TRUE (p.hasEditor());
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
