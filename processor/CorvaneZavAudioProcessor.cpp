/*
 * Keeps the plug-in's 30 parameters and its factory programs and runs the audio through the effect
 * chain they control. A parameter index splits into a block (stereo, mid or side) and one of nine
 * slots; setParameter stores the converted value in currentSettings, then recomputeSection hands
 * the affected group of values to that block's filter section. Program changes and prepareToPlay
 * refresh all three sections the same way and also copy the analog flag into them. processBlock
 * works from the same settings, adding noise and hum, equalising, clipping and running the
 * transformer stage. Input audio passes through unaltered until prepareToPlay has run for the
 * current number of inputs.
 */
#include "processor/CorvaneZavAudioProcessor.h"
#include "processor/StateBlock.h"

#include "editor/CorvaneZavAudioProcessorEditor.h"

#include <cmath>
#include <limits>

namespace CorvaneZAV
{
namespace
{
    // Indices 0 to 26 are block * 9 + slot, with the blocks in the order stereo, mid, side; the
    // three global parameters follow at 27 to 29.
    constexpr int numSlots = 9;
    constexpr int activeChannelIndex = 27;
    constexpr int analogIndex = 28;
    constexpr int onIndex = 29;

    // The order is the order of the host's parameter indices within a block. groupOfSlot,
    // slotDefaults and both name tables are laid out to match, so a slot can't be moved here
    // alone.
    enum Slot { hiAttenFreqSlot, hiAttenSlot, hiBoostSlot, hiFreqSlot, hiQSlot,
                loBoostSlot, loFreqSlot, loAttenSlot, padSlot };

    // Setter groups of a section.
    enum Group { noGroup, hiAttenGroup, hiGroup, loGroup };

    // Tells setParameter which filter setter to run again after a slot changes. The pad belongs to
    // no group because its gain is multiplied into the samples in processEqualiser and needs no
    // filter update.
    constexpr Group groupOfSlot[numSlots] = { hiAttenGroup, hiAttenGroup, hiGroup, hiGroup, hiGroup,
                                              loGroup, loGroup, loGroup, noGroup };

    const char* const displayNames[CorvaneZavAudioProcessor::numParameters] = {
        "Hi atten. freq.", "Hi attenuation", "Hi boost", "Hi frequency", "Hi Q",
        "Lo boost", "Lo frequency", "Lo attenuation", "Pad",
        "Hi atten. freq. mid", "Hi attenuation mid", "Hi boost mid", "Hi frequency mid", "Hi Q mid",
        "Lo boost mid", "Lo frequency mid", "Lo attenuation mid", "Pad mid",
        "Hi atten. freq. side", "Hi attenuation side", "Hi boost side", "Hi frequency side", "Hi Q side",
        "Lo boost side", "Lo frequency side", "Lo attenuation side", "Pad side",
        "Active channel", "Analog", "On"
    };

    // StateBlock is given these names both when a state is written and when one is read, so they
    // are more than labels for the host.
    const char* const shortNames[CorvaneZavAudioProcessor::numParameters] = {
        "HiAttenFreq", "HiAtten", "HiBoost", "HiFreq", "HiQ", "LoBoost", "LoFreq", "LoAtten", "Pad",
        "HiAttenFreqM", "HiAttenM", "HiBoostM", "HiFreqM", "HiQM", "LoBoostM", "LoFreqM", "LoAttenM", "PadM",
        "HiAttenFreqS", "HiAttenS", "HiBoostS", "HiFreqS", "HiQS", "LoBoostS", "LoFreqS", "LoAttenS", "PadS",
        "ActiveChannel", "Analog", "On"
    };

    // Given as parameter values, not stored settings: 0.5 is position 1 of a three-position switch
    // and position 3 of the high-frequency selector, and a pad of 1.0 is 0 dB.
    constexpr float slotDefaults[numSlots] = { 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f };

    bool isParameterIndex (int index) noexcept
    {
        // The cast turns a negative index into a very large number, so one comparison rejects both
        // ends: -1 becomes 4294967295 and fails.
        return (unsigned int) index <= 29u;
    }

    // Truncation toward zero to a 32-bit integer. Values outside the integer
    // range (only reachable with absurd parameter values) saturate and NaN
    // gives 0, where a plain conversion would be undefined.
    int truncateToInt (double x) noexcept
    {
        if (! (x == x))
            return 0;
        // Both limits are exactly representable as doubles, so the comparisons are exact and the
        // cast below sees only values that fit.
        if (x >= 2147483647.0)
            return std::numeric_limits<int>::max();
        if (x <= -2147483648.0)
            return std::numeric_limits<int>::min();
        return (int) x;
    }

    // Adding 0.5 before truncating rounds to the nearest position: 0.24 gives 0.98 and so 0, 0.25
    // gives 1.0 and so 1, and 0.75 gives 2.0 and so 2.
    int threePositionFromValue (float v) noexcept   { return truncateToInt ((double) (v + v) + 0.5); }
    // Rounds to one of seven positions for values from 0 to 1: 0.5 gives 3.5 and so 3, 1.0 gives
    // 6.5 and so 6.
    int hiFrequencyFromValue (float v) noexcept     { return truncateToInt ((double) (v * 6.0f) + 0.5); }

    // Undoes threePositionFromValue for positions 0, 1 and 2, which give 0, 0.5 and 1. A value
    // between the steps therefore reads back as the step it was rounded to.
    float valueFromThreePosition (int position) noexcept
    {
        return (float) (double) (juce::uint32) position * 0.5f;
    }

    // Undoes hiFrequencyFromValue for positions 0 to 6; position 3 gives 0.5.
    float valueFromHiFrequency (int position) noexcept
    {
        return (float) (double) (juce::uint32) position / 6.0f;
    }

    // Inverse of padGainForValue: a gain of 1 gives 1.0 and a gain of 0.1 is -20 dB and gives 0.0.
    // Silence has no logarithm, so it is taken as -100 dB, which gives -4.
    float valueFromPadGain (double gain) noexcept
    {
        const double dB = gain > 0.0 ? juce::jmax (20.0 * std::log10 (gain), -100.0) : -100.0;
        return (float) (dB / 20.0 + 1.0);
    }

    // The program table: the one block of each program that differs from the
    // defaults. Amounts are single-precision values widened to double, as a
    // host's parameter values would be; pads are given as the Pad parameter
    // value whose mapping gives their gain.
    struct ProgramBlock
    {
        int hiAttenFreq;
        double hiAtten, hiBoost;
        int hiFreq;
        double hiQ, loBoost;
        int loFreq;
        double loAtten;
        // Still a parameter value; the constructor converts it with padGainForValue, so the table
        // and the host's pad control share one mapping.
        float padValue;
    };

    struct FactoryProgram
    {
        const char* name;
        int block;          // -1: every block keeps the defaults
        // Copied by the constructor only for a program that names a block.
        int activeChannel;
        ProgramBlock values;
    };

    // The position in this table is the program number the host uses, so inserting or reordering
    // rows changes what a stored number selects. Each row fills one block; the other two keep
    // their defaults.
    const FactoryProgram factoryProgramTable[CorvaneZavAudioProcessor::numFactoryPrograms] = {
        { "Default", -1, 0, { 1, 0.0, 0.0, 3, 0.5, 0.0, 1, 0.0, 1.0f } },
        { "BASS- Guitar", 0, 0,
          { 1, 1.0, 1.0, 0, 0.2680000066757202, 0.5239999890327454, 1, 0.02199999988079071, 0.876f } },
        { "DRUMS- Bright Overheads", 0, 0,
          { 1, 0.6359999775886536, 0.6430000066757202, 3, 1.0, 0.2679707109928131, 1, 0.07000000029802322, 1.0f } },
        { "DRUMS- Kick Rock", 0, 0,
          { 1, 0.6359999775886536, 0.6430000066757202, 3, 1.0, 0.2679707109928131, 1, 0.07000000029802322, 1.0f } },
        { "DRUMS- Snare Deep", 0, 0,
          { 1, 0.671875, 0.8015117049217224, 3, 0.7720000147819519, 1.0, 1, 0.6658437848091125, 1.0f } },
        { "MIX- Drum Bus", 0, 0,
          { 0, 0.21199999749660492, 0.5920000076293945, 1, 0.8328281044960022, 0.1755000501871109, 1, 0.06800000369548798, 0.98f } },
        { "MIX- Master Bus Enhancer", 0, 0,
          { 1, 0.21199999749660492, 0.5920000076293945, 1, 0.8328281044960022, 0.1755000501871109, 0, 0.06800000369548798, 0.98f } },
        { "MIX- Stereo High Spread", 2, 2,
          { 1, 0.06414062529802322, 0.3880000114440918, 5, 0.7806406021118164, 0.01025390625, 0, 0.0, 1.0f } },
        { "VOCALS- Airy Lead", 0, 0,
          { 2, 0.12890625, 1.0, 6, 0.34040623903274536, 0.017999999225139618, 1, 0.0, 1.0f } },
        { "VOCALS- Female", 0, 0,
          { 1, 0.2830468714237213, 0.41349995136260986, 4, 0.9000000357627869, 0.1080000028014183, 1, 0.08528906106948853, 1.0f } },
        { "VOCALS- Male", 0, 0,
          { 1, 0.5720000267028809, 0.4390000104904175, 3, 1.0, 0.12600000202655792, 1, 0.057999998331069946, 1.0f } },
    };
}

//==============================================================================
CorvaneZavAudioProcessor::CorvaneZavAudioProcessor()
{
    // No coefficients are designed here: the sections receive theirs from the
    // first prepareToPlay, and setters before it would change nothing.
    for (int k = 0; k < numFactoryPrograms; ++k)
    {
        const auto& program = factoryProgramTable[k];
        programNames[k] = program.name;

        // The record already holds the default settings, so the values in such a table row are not
        // used.
        if (program.block < 0)
            continue;

        auto& record = factoryPrograms[k];
        auto& block = record.channelSettings[program.block];
        const auto& v = program.values;

        block.hiAttenFreq = v.hiAttenFreq;
        block.hiAtten = v.hiAtten;
        block.hiBoost = v.hiBoost;
        block.hiFreq = v.hiFreq;
        block.hiQ = v.hiQ;
        block.loBoost = v.loBoost;
        block.loFreq = v.loFreq;
        block.loAtten = v.loAtten;
        // For example, the table's 0.876 is -2.48 dB and is stored as a gain of about 0.752.
        block.padGain = padGainForValue (v.padValue);
        record.activeChannel = program.activeChannel;
    }

    // Only the number is set; the program's record isn't copied into currentSettings here.
    currentProgram = 0;
    lastStateRestoreTime = 0;
}

CorvaneZavAudioProcessor::~CorvaneZavAudioProcessor() = default;

// Maps the pad parameter linearly to decibels and then to a linear gain: 1 is 0 dB and gives 1,
// 0.5 is -10 dB and gives about 0.316, 0 is -20 dB and gives 0.1. At -100 dB or below the gain is
// exactly 0; NaN fails the comparison and gives 0 as well.
double CorvaneZavAudioProcessor::padGainForValue (float value) noexcept
{
    const double dB = (1.0 - (double) value) * -20.0;
    return dB > -100.0 ? std::pow (10.0, dB * 0.05) : 0.0;
}

//==============================================================================
const juce::String CorvaneZavAudioProcessor::getName() const
{
    return "ZAV-610";
}

const juce::String CorvaneZavAudioProcessor::getInputChannelName (int channelIndex) const
{
    // Channels count from 0 in the code but are shown to the user from 1.
    return juce::String (channelIndex + 1);
}

const juce::String CorvaneZavAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

bool CorvaneZavAudioProcessor::isInputChannelStereoPair (int) const   { return true; }
bool CorvaneZavAudioProcessor::isOutputChannelStereoPair (int) const  { return true; }
bool CorvaneZavAudioProcessor::silenceInProducesSilenceOut() const    { return false; }
double CorvaneZavAudioProcessor::getTailLengthSeconds() const         { return 0.0; }
bool CorvaneZavAudioProcessor::acceptsMidi() const                    { return false; }
bool CorvaneZavAudioProcessor::producesMidi() const                   { return false; }

juce::AudioProcessorEditor* CorvaneZavAudioProcessor::createEditor()
{
    // The caller takes ownership of the new editor.
    return new CorvaneZavAudioProcessorEditor (*this);
}

bool CorvaneZavAudioProcessor::hasEditor() const { return true; }

//==============================================================================
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

int CorvaneZavAudioProcessor::getNumParameters()
{
    return numParameters;
}

// Converts the stored setting back to the host's parameter scale. Switches and selectors are kept
// as integer positions, so they return the rounded step, while the plain amounts return the value
// that was set.
float CorvaneZavAudioProcessor::getParameter (int index)
{
    if (! isParameterIndex (index))
        return 0.0f;

    const auto& s = currentSettings;

    switch (index)
    {
        case activeChannelIndex:  return valueFromThreePosition (s.activeChannel);
        case analogIndex:         return s.analog ? 1.0f : 0.0f;
        case onIndex:             return s.on ? 1.0f : 0.0f;
        default:                  break;
    }

    // Indices 27 to 29 have returned above, so the quotient is 0, 1 or 2. Index 12, for instance,
    // is block 1, slot 3: the mid block's high frequency.
    const auto& block = s.channelSettings[index / numSlots];

    switch (index % numSlots)
    {
        case hiAttenFreqSlot:  return valueFromThreePosition (block.hiAttenFreq);
        case hiAttenSlot:      return (float) block.hiAtten;
        case hiBoostSlot:      return (float) block.hiBoost;
        case hiFreqSlot:       return valueFromHiFrequency (block.hiFreq);
        case hiQSlot:          return (float) block.hiQ;
        case loBoostSlot:      return (float) block.loBoost;
        case loFreqSlot:       return valueFromThreePosition (block.loFreq);
        case loAttenSlot:      return (float) block.loAtten;
        case padSlot:          return valueFromPadGain (block.padGain);
        default:               return 0.0f;
    }
}

// Stores the setting first and updates the filters second, because recomputeSection reads its
// values from currentSettings rather than taking them as arguments.
void CorvaneZavAudioProcessor::setParameter (int index, float v)
{
    if (! isParameterIndex (index))
        return;

    auto& s = currentSettings;

    switch (index)
    {
        case activeChannelIndex:
            // Mid and side exist only for a pair of inputs, so any other input count pins the
            // selection to the stereo block.
            s.activeChannel = getTotalNumInputChannels() == 2 ? threePositionFromValue (v) : 0;
            return;

        case analogIndex:
        {
            const bool analog = v >= 0.5f;
            s.analog = analog;
            // Each section reads its own copy of the flag, so all three are written here.
            // setCurrentProgram and prepareToPlay repeat this after they change or reload the
            // settings.
            stereoSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
            midSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
            sideSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
            return;
        }

        case onIndex:
            s.on = v >= 0.5f;
            return;

        default:
            break;
    }

    const int block = index / numSlots;
    const int slot = index % numSlots;
    auto& b = s.channelSettings[block];

    switch (slot)
    {
        case hiAttenFreqSlot:  b.hiAttenFreq = threePositionFromValue (v); break;
        case hiAttenSlot:      b.hiAtten = (double) v; break;
        case hiBoostSlot:      b.hiBoost = (double) v; break;
        case hiFreqSlot:       b.hiFreq = hiFrequencyFromValue (v); break;
        case hiQSlot:          b.hiQ = (double) v; break;
        case loBoostSlot:      b.loBoost = (double) v; break;
        case loFreqSlot:       b.loFreq = threePositionFromValue (v); break;
        case loAttenSlot:      b.loAtten = (double) v; break;
        // Kept as a linear gain so the audio path can multiply by it without a power calculation
        // per block.
        case padSlot:          b.padGain = padGainForValue (v); break;
        default:               break;
    }

    // The mid and side sections only run with two inputs; otherwise their
    // values wait for the next prepare or program change.
    if (block == 0 || getTotalNumInputChannels() == 2)
        recomputeSection (block, groupOfSlot[slot]);
}

const juce::String CorvaneZavAudioProcessor::getParameterName (int index)
{
    return isParameterIndex (index) ? juce::String (displayNames[index]) : juce::String();
}

const juce::String CorvaneZavAudioProcessor::getParameterText (int)
{
    return {};
}

float CorvaneZavAudioProcessor::getParameterDefaultValue (int index)
{
    if (! isParameterIndex (index))
        return 0.0f;

    switch (index)
    {
        case activeChannelIndex:  return 0.0f;
        case analogIndex:         return 1.0f;
        case onIndex:             return 1.0f;
        // The remainder drops the block, so stereo, mid and side share one set of defaults: index
        // 17 is slot 8, the mid pad, with 1.0.
        default:                  return slotDefaults[index % numSlots];
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

juce::String CorvaneZavAudioProcessor::getParameterShortName (int index) const
{
    return isParameterIndex (index) ? juce::String (shortNames[index]) : juce::String();
}

// Passes a whole group to its setter even when one value changed, since each setter takes its
// group's values together. The block must be 0, 1 or 2, which isn't checked here; noGroup does
// nothing.
void CorvaneZavAudioProcessor::recomputeSection (int block, int group)
{
    // The order must match the blocks of channelSettings, as one index selects from both.
    CorvaneZAVFilters* const sections[] = { &stereoSection, &midSection, &sideSection };
    auto& section = *sections[block];
    const auto& b = currentSettings.channelSettings[block];

    switch (group)
    {
        case hiAttenGroup:  section.setHiAtten (b.hiAttenFreq, b.hiAtten); break;
        case hiGroup:       section.setHi (b.hiFreq, b.hiBoost, b.hiQ); break;
        case loGroup:       section.setLo (b.loFreq, b.loBoost, b.loAtten); break;
        default:            break;
    }
}

// Covers mid and side whatever the input count, which is how values that setParameter stored
// without applying reach their filters.
void CorvaneZavAudioProcessor::recomputeAllSections()
{
    for (int block = 0; block < 3; ++block)
    {
        recomputeSection (block, loGroup);
        recomputeSection (block, hiGroup);
        recomputeSection (block, hiAttenGroup);
    }
}

//==============================================================================
int CorvaneZavAudioProcessor::getNumPrograms()
{
    return numFactoryPrograms;
}

int CorvaneZavAudioProcessor::getCurrentProgram()
{
    return currentProgram;
}

void CorvaneZavAudioProcessor::setCurrentProgram (int index)
{
    // A number outside the table selects the nearest end: -1 becomes 0.
    currentProgram = juce::jlimit (0, numFactoryPrograms - 1, index);

    // Hosts that restore a session often select a program right after the
    // state; within the hold-off the number is kept but the restored
    // settings stay. Unsigned arithmetic makes a wrap of the counter harmless.
    if ((juce::uint32) (millisecondCounter() - lastStateRestoreTime) < stateRestoreHoldOffMs)
        return;

    // Replaces every setting, including the active channel, On and analog, not just the equaliser
    // values. It must come before the recompute, which reads currentSettings.
    currentSettings = factoryPrograms[currentProgram];
    recomputeAllSections();

    // recomputeAllSections updates filter values only, so the sections' analog flags have to
    // follow the new program separately.
    const bool analog = currentSettings.analog;
    stereoSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
    midSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
    sideSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
}

const juce::String CorvaneZavAudioProcessor::getProgramName (int index)
{
    // An index outside the table gives an empty name.
    return juce::isPositiveAndBelow (index, numFactoryPrograms) ? programNames[index] : juce::String();
}

void CorvaneZavAudioProcessor::changeProgramName (int, const juce::String&)
{
    // The factory programs' names are fixed.
}

void CorvaneZavAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateBlock::write (*this, [this] (int index) { return getParameterShortName (index); }, destData);
}

void CorvaneZavAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    StateBlock::read (*this, [this] (int index) { return getParameterShortName (index); }, data, sizeInBytes);
    // Stamped after the read, so the hold-off in setCurrentProgram counts from the moment the
    // restored settings are in place.
    lastStateRestoreTime = millisecondCounter();
}

//==============================================================================
void CorvaneZavAudioProcessor::reserveScratch (int numSamples)
{
    // A host may announce a block size of 0; at least one sample keeps the scratch buffers
    // allocated. The final true in setSize lets a smaller request reuse the memory already there.
    const int size = juce::jmax (1, numSamples);
    midScratch.setSize (1, size, false, false, true);
    sideScratch.setSize (1, size, false, false, true);
    stereoSection.reserve (size);
    midSection.reserve (size);
    sideSection.reserve (size);
    hum.reserve (size);
}

void CorvaneZavAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Held so that a host preparing from another thread cannot rebuild the
    // effects' state under a running block.
    const juce::ScopedLock lock (getCallbackLock());

    // The same count goes to the stereo section, transformer and hum and is recorded at the end,
    // so processBlock can tell when the host's layout no longer matches.
    const int n = getTotalNumInputChannels();

    stereoSection.prepareToPlay (sampleRate, n);
    // Mid and side are each a single signal, so these sections get one channel and are later run
    // as channel 0.
    midSection.prepareToPlay (sampleRate, 1);
    sideSection.prepareToPlay (sampleRate, 1);
    transformer.prepareToPlay (sampleRate, n);
    hum.prepareToPlay (sampleRate, n);

    if (n != 2)
        currentSettings.activeChannel = 0;

    // Has to follow the sections' prepareToPlay calls, since a setter run before them has no
    // effect.
    recomputeAllSections();

    const bool analog = currentSettings.analog;
    stereoSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
    midSection.saturateHiBoost.store (analog, std::memory_order_relaxed);
    sideSection.saturateHiBoost.store (analog, std::memory_order_relaxed);

    reserveScratch (samplesPerBlock);
    preparedInputChannels = n;
}

void CorvaneZavAudioProcessor::releaseResources()
{
    // The VST 3 wrapper releases right before processing starts; the state
    // has to survive that.
    if (wrapperType == wrapperType_VST3)
        return;

    const juce::ScopedLock lock (getCallbackLock());

    stereoSection.releaseResources();
    midSection.releaseResources();
    sideSection.releaseResources();
    hum.releaseResources();
    // Makes processBlock pass its input through until the next prepareToPlay.
    preparedInputChannels = -1;
}

// Applies pad and filters either to a mid/side pair or to each input directly. Any non-zero active
// channel runs both the mid and the side section; whether it is 1 or 2 makes no difference to the
// sound.
void CorvaneZavAudioProcessor::processEqualiser (juce::AudioBuffer<float>& buffer, int numInputs, int numSamples)
{
    using FVO = juce::FloatVectorOperations;
    const auto& s = currentSettings;

    if (s.activeChannel != 0 && numInputs == 2)
    {
        if (midScratch.getNumSamples() < numSamples)
            reserveScratch (numSamples);   // a block longer than announced

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        auto* mid = midScratch.getWritePointer (0);
        auto* side = sideScratch.getWritePointer (0);

        // Builds mid as (left + right) / 2, with the halving folded into the pad multiplication.
        // With left 0.6, right 0.2 and a pad gain of 1, mid is 0.4.
        FVO::copy (mid, left, numSamples);
        FVO::add (mid, right, mid, numSamples);
        FVO::multiply (mid, (float) (s.channelSettings[1].padGain * 0.5), numSamples);

        // Side is (left - right) / 2 times its own pad, 0.2 in the same example. Both signals must
        // be complete before left and right are overwritten below.
        FVO::copy (side, left, numSamples);
        FVO::subtract (side, side, right, numSamples);
        FVO::multiply (side, (float) (s.channelSettings[2].padGain * 0.5), numSamples);

        midSection.processSamples (mid, numSamples, 0);
        sideSection.processSamples (side, numSamples, 0);

        // Sum and difference restore the channels: 0.4 + 0.2 gives left 0.6 and 0.4 - 0.2 gives
        // right 0.2. Because of the halving above, flat filters and unity pads return the input
        // level.
        FVO::add (left, side, mid, numSamples);
        FVO::subtract (right, mid, side, numSamples);
        return;
    }

    for (int i = 0; i < numInputs; ++i)
    {
        auto* samples = buffer.getWritePointer (i);
        // The pad comes before the filters, so it also sets how hard the section is driven.
        FVO::multiply (samples, (float) s.channelSettings[0].padGain, numSamples);
        stereoSection.processSamples (samples, numSamples, i);
    }
}

void CorvaneZavAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    using FVO = juce::FloatVectorOperations;

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    // The buffer may hold fewer channels than the declared outputs; the smaller count keeps the
    // clearing loop at the end inside it.
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto& s = currentSettings;

    // Without state prepared for this channel count the audio passes through.
    const bool ready = preparedInputChannels >= 0
                        && preparedInputChannels == numInputs
                        && numInputs <= buffer.getNumChannels();

    if (ready && s.on)
    {
        for (int i = 0; i < numInputs; ++i)
        {
            auto* samples = buffer.getWritePointer (i);
            // Scales the signal for everything up to the matching division at the end. At a level
            // of 0.5, an input of 0.8 is processed as 0.4 and then doubled. The level must not be
            // 0.
            FVO::multiply (samples, (float) s.level, numSamples);

            if (s.analog)
            {
                for (int j = 0; j < numSamples; ++j)
                {
                    const auto u = (float) noise.next();
                    // Maps the generator's number linearly onto a tiny offset: 0 gives -3.5e-5 and
                    // 1073741824 gives 0. The generator runs on from one channel to the next
                    // instead of restarting.
                    const float d = ((u * 4.656612873077392578125e-10f) * 2.0f + -1.0f) * 3.5e-5f;
                    samples[j] = d + samples[j];
                }
            }
        }

        // Loops over the effect's own channel count; the ready test has matched the count it was
        // prepared with against the inputs and the buffer.
        if (s.analog)
            for (int i = 0; i < hum.numChannels; ++i)
                hum.processSamples (buffer.getWritePointer (i), numSamples, i);

        processEqualiser (buffer, numInputs, numSamples);

        if (s.analog)
        {
            for (int i = 0; i < numInputs; ++i)
            {
                auto* samples = buffer.getWritePointer (i);

                for (int j = 0; j < numSamples; ++j)
                {
                    auto x = samples[j];
                    // The comparisons are written so that a NaN fails the first one and takes the
                    // limit. Infinities become 16 or -16, so the transformer stage receives finite
                    // samples.
                    x = x < 16.0f ? x : 16.0f;    // NaN becomes 16 here
                    x = x > -16.0f ? x : -16.0f;
                    samples[j] = x;
                }
            }

            for (int i = 0; i < transformer.numChannels; ++i)
                transformer.processSamples (buffer.getWritePointer (i), numSamples, i);
        }

        // Undoes the level scaling of the input. Noise, hum and the clip limit were applied in
        // between, so their size at the output varies with 1 / level.
        for (int i = 0; i < numInputs; ++i)
            FVO::multiply (buffer.getWritePointer (i), (float) (1.0 / s.level), numSamples);
    }

    // Outputs without a matching input can arrive holding leftover data, so they are silenced even
    // when the effect is off or not prepared.
    for (int i = numInputs; i < numOutputs; ++i)
        buffer.clear (i, 0, numSamples);
}
}

//==============================================================================
// The framework's creation hook: one processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in wrapper that calls this owns the processor and deletes it.
    return new CorvaneZAV::CorvaneZavAudioProcessor();
}
