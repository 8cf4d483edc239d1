/*
 * Saves and restores thirty floats through the StateBlock functions, so that a test can look at
 * both ends of the exchange. Saving and loading hand over the processor itself plus a pointer to
 * its static naming function, which ties each index to a key. Whatever arrives through
 * setParameter lands in a log as well as in the values, and the outcome of a load is kept in a
 * flag. Names and defaults share one index order, so a change to one must be matched in the other.
 */
#pragma once

#include "processor/StateBlock.h"

#include <array>
#include <vector>

namespace zavtest
{
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

// A stand-in processor with the legacy parameter interface and nothing else: 30 plain
// float values, a record of every write, and the short names of the product.
class ParameterStore : public juce::AudioProcessor
{
public:
    // Indices 0 to 26 are three runs of nine sharing the same base names, with no suffix, "M" or
    // "S"; 13 gives names[4] plus "M", "HiQM".
    static juce::String shortName (int index)
    {
        static const char* const names[] = { "HiAttenFreq", "HiAtten", "HiBoost", "HiFreq", "HiQ",
                                             "LoBoost", "LoFreq", "LoAtten", "Pad" };
        // The cast turns a negative index into a huge value, so one comparison rejects both ends.
        if ((unsigned) index > 29u)
            return {};
        // Must come before the modulo below, which would turn 27 into "HiAttenFreqS".
        if (index >= 27)
            return std::array<const char*, 3> { "ActiveChannel", "Analog", "On" }[(size_t) index - 27];
        return juce::String (names[index % 9]) + (index < 9 ? "" : index < 18 ? "M" : "S");
    }

    ParameterStore()
    {
        // Filled directly rather than through setParameter, so the log starts empty.
        for (int i = 0; i < 30; ++i)
            values[(size_t) i] = defaults[(size_t) i];
    }

    int getNumParameters() override { return 30; }
    float getParameter (int i) override { return (unsigned) i < 30u ? values[(size_t) i] : 0.0f; }
    void setParameter (int i, float v) override
    {
        // Logged before the range check, so out-of-range and repeated writes show up too, in call
        // order.
        writes.push_back ({ i, v });
        if ((unsigned) i < 30u)
            values[(size_t) i] = v;
    }

    const juce::String getName() const override { return "store"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& block) override
    {
        CorvaneZAV::StateBlock::write (*this, &ParameterStore::shortName, block);
    }
    void setStateInformation (const void* data, int size) override
    {
        applied = CorvaneZAV::StateBlock::read (*this, &ParameterStore::shortName, data, size);
    }

    static constexpr std::array<float, 30> defaults { 0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1,
                                                      0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1,
                                                      0.5f, 0, 0, 0.5f, 0.5f, 0, 0.5f, 0, 1,
                                                      0, 1, 1 };
    std::array<float, 30> values {};
    std::vector<std::pair<int, float>> writes;
    bool applied = false;
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}
