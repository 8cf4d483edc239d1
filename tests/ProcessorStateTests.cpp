/*
 * Checks how the processor saves its settings to a binary block, reads them back and loads factory
 * programs. State travels from the parameters through getStateInformation into a block of magic,
 * length, XML text and a zero byte, and setStateInformation takes it back into another instance.
 * Restoring and program selection are tied by time: a restore, even a rejected one, stamps the
 * millisecond counter, and a program selected less than 500 ms later changes the program number
 * but not the settings. The tests therefore drive the counter by hand.
 */
#include "processor/CorvaneZavAudioProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

// The parameter operations are the framework's legacy, index-based ones.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using CorvaneZAV::CorvaneZavAudioProcessor;
using CorvaneZAV::ProgramSettings;

namespace
{
// A processor whose millisecond counter reads what the test sets.
struct ClockedProcessor
{
    // The counter callback captures this, so an instance must stay where it was built and not be
    // copied or moved. The number of inputs matters to the tests because Active channel is
    // restored differently with one input.
    ClockedProcessor (int numInputs = 2)
    {
        p.setPlayConfigDetails (numInputs, numInputs, 44100.0, 512);
        p.millisecondCounter = [this] { return now; };
    }

    void restore (const juce::MemoryBlock& block) { p.setStateInformation (block.getData(), (int) block.getSize()); }
    void restore (const std::string& bytes) { p.setStateInformation (bytes.data(), (int) bytes.size()); }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    std::array<float, 30> parameters()
    {
        std::array<float, 30> values {};
        for (int i = 0; i < 30; ++i)
            values[(size_t) i] = p.getParameter (i);
        return values;
    }

    // Starts far above 500 because a processor that was never restored measures the hold-off from
    // 0; a small value here would keep setCurrentProgram from loading anything.
    juce::uint32 now = 1000000;
    CorvaneZavAudioProcessor p;
};

std::string textOf (const juce::MemoryBlock& block)
{
    // Skips the 4-byte magic and 4-byte length and drops the final zero, so the block must hold at
    // least 9 bytes. The default block of 429 bytes gives 420 characters.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// The bytes of a block around a text: magic, L (the text's length unless
// given), the text, and the final zero byte unless left out.
std::string blockAround (const std::string& text, bool finalZero = true, long length = -1)
{
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so the block begins with the bytes 56 43 32 21.
    out.writeInt (0x21324356);
    // A negative length asks for the real size. Other values go into the header unchecked, which
    // lets a test claim more or less text than follows.
    out.writeInt ((int) (length < 0 ? (long) text.size() : length));
    out.write (text.data(), text.size());
    if (finalZero)
        out.writeByte (0);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

bool sameSettings (const ProgramSettings& a, const ProgramSettings& b)
{
    // Each of the three blocks is compared exactly, without tolerance, so this suits copied
    // records rather than values that went through a conversion. The level below is compared too,
    // although the written text has no attribute for it.
    for (int block = 0; block < 3; ++block)
    {
        const auto& x = a.channelSettings[block];
        const auto& y = b.channelSettings[block];
        if ((int) x.hiAttenFreq != (int) y.hiAttenFreq || (double) x.hiAtten != (double) y.hiAtten
            || (double) x.hiBoost != (double) y.hiBoost || (int) x.hiFreq != (int) y.hiFreq
            || (double) x.hiQ != (double) y.hiQ || (double) x.loBoost != (double) y.loBoost
            || (int) x.loFreq != (int) y.loFreq || (double) x.loAtten != (double) y.loAtten
            || (double) x.padGain != (double) y.padGain)
            return false;
    }
    return (int) a.activeChannel == (int) b.activeChannel && (bool) a.analog == (bool) b.analog
           && (bool) a.on == (bool) b.on && (double) a.level == (double) b.level;
}

// Every parameter reads back as it was; the pads up to the rounding of
// their decibel conversion.
void expectSameParameters (const std::array<float, 30>& actual, const std::array<float, 30>& expected)
{
    for (size_t i = 0; i < actual.size(); ++i)
    {
        // Parameters come in three runs of nine with the pad last: 0 + 8, 9 + 8 and 18 + 8.
        // Indexes 27 to 29 are Active channel, Analog and On.
        if (i == 8 || i == 17 || i == 26)
            EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << "parameter " << i;
        else
            EXPECT_EQ (actual[i], expected[i]) << "parameter " << i;
    }
}

// Attributes follow the parameter index order: nine plain ones, nine with M, nine with S, then the
// last three. The leading space of each piece is part of the expected bytes.
const std::string defaultText =
    "<QELZAV610SETTINGS Version=\"1.0.2\""
    " HiAttenFreq=\"0.5\" HiAtten=\"0\" HiBoost=\"0\" HiFreq=\"0.5\" HiQ=\"0.5\" LoBoost=\"0\" LoFreq=\"0.5\" LoAtten=\"0\" Pad=\"1\""
    " HiAttenFreqM=\"0.5\" HiAttenM=\"0\" HiBoostM=\"0\" HiFreqM=\"0.5\" HiQM=\"0.5\" LoBoostM=\"0\" LoFreqM=\"0.5\" LoAttenM=\"0\" PadM=\"1\""
    " HiAttenFreqS=\"0.5\" HiAttenS=\"0\" HiBoostS=\"0\" HiFreqS=\"0.5\" HiQS=\"0.5\" LoBoostS=\"0\" LoFreqS=\"0.5\" LoAttenS=\"0\" PadS=\"1\""
    " ActiveChannel=\"0\" Analog=\"1\" On=\"1\"/>";

// The value text of one attribute in a written block.
std::string attributeIn (const juce::MemoryBlock& block, const std::string& name)
{
    const auto text = textOf (block);
    // The leading space and the closing equals sign and quote make the match exact; without them
    // Pad would also find PadM.
    const auto at = text.find (" " + name + "=\"");
    if (at == std::string::npos)
        return "(missing)";
    // The 3 covers the space, the equals sign and the opening quote around the name.
    const auto start = at + name.size() + 3;
    return text.substr (start, text.find ('"', start) - start);
}
}

//==============================================================================
TEST (ProcessorStateWriting, DefaultBlockByteByByte)
{
    ClockedProcessor c;
    const auto block = c.state();

    ASSERT_EQ (block.getSize(), 429u);
    // The last four bytes are the text length, low byte first: 0x01A4 is 420, and 8 + 420 + 1
    // gives the 429 bytes above.
    const unsigned char header[] = { 0x56, 0x43, 0x32, 0x21, 0xA4, 0x01, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (block.getData(), header, sizeof (header)), 0);
    EXPECT_EQ (static_cast<const char*> (block.getData())[428], 0);
    EXPECT_EQ (textOf (block), defaultText);

    // The framework's current-program form is the same block.
    juce::MemoryBlock program;
    c.p.getCurrentProgramStateInformation (program);
    EXPECT_EQ (program, block);
}

TEST (ProcessorStateWriting, ValueTextsOfTheParameters)
{
    ClockedProcessor c;
    c.p.setParameter (3, 0.1f);      // Hi frequency position 1: 1/6 in single precision
    c.p.setParameter (1, 0.268f);
    c.p.setParameter (2, 1.0e-5f);
    // Written straight into the record, since it lies outside the parameter's 0 to 1 range. The
    // text then shows that a value below 0 is saved without clamping.
    c.p.currentSettings.channelSettings[1].padGain = 0.0;  // reads back as -4
    c.p.setParameter (27, 1.0f);     // two inputs: position 2
    c.p.setParameter (28, 0.0f);

    const auto block = c.state();
    // The single-precision value is written with 20 significant digits, more than enough to read
    // the same float back.
    EXPECT_EQ (attributeIn (block, "HiFreq"), "0.16666667163372039795");
    EXPECT_EQ (attributeIn (block, "HiAtten"), "0.26800000667572021484");
    EXPECT_EQ (attributeIn (block, "HiBoost"), "9.9999997473787516356e-06");
    EXPECT_EQ (attributeIn (block, "PadM"), "-4");
    EXPECT_EQ (attributeIn (block, "Pad"), "1");
    EXPECT_EQ (attributeIn (block, "ActiveChannel"), "1");
    EXPECT_EQ (attributeIn (block, "Analog"), "0");
    EXPECT_EQ (attributeIn (block, "Version"), "1.0.2");

    // The stored length counts the text alone, without the 8 header bytes and the final zero.
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    EXPECT_EQ (length, block.getSize() - 9);
}

TEST (ProcessorStateWriting, DecimalCommaLocaleWritesTheSameBytes)
{
    ClockedProcessor c;
    c.p.setCurrentProgram (1);
    c.p.setParameter (20, 1.0e-5f);
    const auto inC = c.state();

    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/install-deps.sh generates it)";
    const auto previousGlobal = std::locale::global (std::locale ("de_DE.UTF-8"));
    // Records how the C library formats 0.5 while the locale is switched, which shows below that
    // the comma was really in force and the comparison meant something.
    char probe[8];
    std::snprintf (probe, sizeof (probe), "%.1f", 0.5);

    const auto inComma = c.state();
    ClockedProcessor restored;
    // Reading happens under the comma locale as well, so parsing is tested along with writing.
    restored.restore (inComma);

    // Both locales go back before the expectations, so a failure can't leave the comma active for
    // later tests. setlocale comes second because setting a named global C++ locale also changes
    // the C locale.
    std::locale::global (previousGlobal);
    std::setlocale (LC_ALL, previous.c_str());

    EXPECT_STREQ (probe, "0,5");
    EXPECT_EQ (inComma, inC);
    expectSameParameters (restored.parameters(), c.parameters());
}

//==============================================================================
TEST (ProcessorStateReading, EveryFactoryProgramRoundTrips)
{
    for (int program = 0; program < CorvaneZavAudioProcessor::numFactoryPrograms; ++program)
    {
        SCOPED_TRACE (program);
        ClockedProcessor source;
        source.p.setCurrentProgram (program);
        // Guards the round trip: if the hold-off had blocked the load, each pass would only
        // compare default settings.
        ASSERT_TRUE (sameSettings (source.p.currentSettings, source.p.factoryPrograms[program]));

        ClockedProcessor target;
        // Turns On off in the target, so the restore has to change something even for the default
        // program.
        target.p.setParameter (29, 0.0f);
        target.restore (source.state());
        expectSameParameters (target.parameters(), source.parameters());
        EXPECT_EQ (target.p.getCurrentProgram(), 0); // the block carries no program number
    }
}

TEST (ProcessorStateReading, RandomSettingsRoundTrip)
{
    // The fixed seed gives the same values in each run, so a failing round can be repeated.
    juce::Random random (0x610);
    for (int round = 0; round < 40; ++round)
    {
        ClockedProcessor source;
        for (int i = 0; i < 30; ++i)
            source.p.setParameter (i, random.nextFloat());

        ClockedProcessor target;
        target.restore (source.state());
        // Compares what the source reads back, not the random inputs, because stepped parameters
        // snap to a position when set.
        expectSameParameters (target.parameters(), source.parameters());
    }
}

TEST (ProcessorStateReading, RejectedBlocksChangeNothingButTheRestoreTime)
{
    const auto good = [] { ClockedProcessor c; return c.state(); }();
    // The explicit size keeps the zero bytes, where a plain C string would end at the first one.
    const std::string goodBytes (static_cast<const char*> (good.getData()), good.getSize());

    struct Case { const char* what; std::string bytes; };
    // Each case breaks one condition for acceptance: size, magic, length or root element. The
    // length 0xfffffff0L relies on a long wider than 32 bits: it is then positive, passes
    // blockAround's negative test and is stored as -16. The wrong tag carries Analog as 0, which
    // would show if it were accepted.
    const Case cases[] = {
        { "no data", std::string() },
        { "8 bytes", goodBytes.substr (0, 8) },
        { "another magic", "VC3!" + goodBytes.substr (4) },
        { "L zero", blockAround (defaultText, true, 0) },
        { "L negative", blockAround (defaultText, true, 0xfffffff0L) },
        { "no element", blockAround ("just text") },
        { "another tag", blockAround ("<QELZAV610SETTINGX On=\"0\" Analog=\"0\"/>") },
        { "garbage", std::string ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClockedProcessor target;
        // Values that differ from the defaults reveal a reset to defaults as well as a partly
        // applied block.
        target.p.setParameter (1, 0.25f);
        target.p.setParameter (29, 0.0f);
        const ProgramSettings before = target.p.currentSettings;
        target.now = 777;
        target.restore (c.bytes);
        EXPECT_TRUE (sameSettings (target.p.currentSettings, before));
        EXPECT_EQ (target.p.lastStateRestoreTime, 777u);
    }
}

TEST (ProcessorStateReading, AcceptedVariants)
{
    {
        // Lower-case tag; an attribute whose name differs in case is no match,
        // so Hi attenuation keeps the value in force.
        ClockedProcessor c;
        c.p.setParameter (1, 0.25f);
        c.restore (blockAround ("<qelzav610settings hiatten=\"0.75\" HiBoost=\"0.5\"/>"));
        EXPECT_EQ (c.p.getParameter (1), 0.25f);
        EXPECT_EQ (c.p.getParameter (2), 0.5f);
    }
    {
        // Analog written as 0.5 is on, On written as 0.4999 is off.
        ClockedProcessor c;
        // Analog starts off, so the restored 0.5 must switch it on, and the section's
        // saturateHiBoost flag must follow. On starts at 1 and must drop, which places the
        // threshold at 0.5.
        c.p.setParameter (28, 0.0f);
        c.restore (blockAround ("<QELZAV610SETTINGS Analog=\"0.5\" On=\"0.4999\"/>"));
        EXPECT_TRUE (c.p.currentSettings.analog);
        EXPECT_TRUE (c.p.stereoSection.saturateHiBoost.load());
        EXPECT_FALSE (c.p.currentSettings.on);
    }
    {
        // No final zero byte; an L beyond the data.
        ClockedProcessor c;
        c.restore (blockAround ("<QELZAV610SETTINGS On=\"0\"/>", false));
        EXPECT_FALSE (c.p.currentSettings.on);

        // The length of 5000 is far more than the text that follows, and the block is still read.
        ClockedProcessor d;
        d.restore (blockAround ("<QELZAV610SETTINGS On=\"0\"/>", true, 5000));
        EXPECT_FALSE (d.p.currentSettings.on);
    }
    {
        // Missing attributes are set again from the values in force; an Active
        // channel restored into a one-input instance stores 0.
        ClockedProcessor c (1);
        c.p.setParameter (4, 0.3f);
        // Index 10 belongs to the M block. Even with one input the record takes the value, and a
        // restore without that attribute keeps it.
        c.p.setParameter (10, 0.7f);
        c.restore (blockAround ("<QELZAV610SETTINGS ActiveChannel=\"1\" Pad=\"0\"/>"));
        EXPECT_EQ (c.p.getParameter (4), 0.3f);
        EXPECT_EQ (c.p.getParameter (10), 0.7f);
        EXPECT_EQ ((int) c.p.currentSettings.activeChannel, 0);
        // Pad 0 is a gain of 0.1, or -20 dB, while the default Pad of 1 is a gain of 1.
        EXPECT_DOUBLE_EQ ((double) c.p.currentSettings.channelSettings[0].padGain, 0.1);
    }
}

//==============================================================================
TEST (ProcessorPrograms, NumbersAndNames)
{
    ClockedProcessor c;
    EXPECT_EQ (c.p.getNumPrograms(), 11);
    EXPECT_EQ (c.p.getProgramName (0), "Default");
    EXPECT_EQ (c.p.getProgramName (10), "VOCALS- Male");
    EXPECT_EQ (c.p.getProgramName (-1), "");
    EXPECT_EQ (c.p.getProgramName (11), "");

    // Renaming has no effect; the factory name stays.
    c.p.changeProgramName (3, "Mine");
    EXPECT_EQ (c.p.getProgramName (3), "DRUMS- Kick Rock");

    // Requests are clamped to 0 to 10, the largest and smallest int included.
    const std::pair<int, int> clamping[] = { { -5, 0 }, { 11, 10 }, { std::numeric_limits<int>::max(), 10 },
                                             { std::numeric_limits<int>::min(), 0 }, { 4, 4 } };
    for (const auto& [asked, selected] : clamping)
    {
        c.p.setCurrentProgram (asked);
        EXPECT_EQ (c.p.getCurrentProgram(), selected) << asked;
        EXPECT_TRUE (sameSettings (c.p.currentSettings, c.p.factoryPrograms[selected])) << asked;
    }
}

TEST (ProcessorPrograms, HoldOffAfterAStateRestore)
{
    struct Case { juce::uint32 restoredAt, selectedAt; bool loads; };
    // The window is 500 ms with its end open: 499 holds, 500 loads. Elapsed time must be taken by
    // unsigned subtraction to survive the wrap: from 4294967040 there are 256 ms to zero, so 240
    // makes 496 and 244 makes 500.
    const Case cases[] = {
        { 100000, 100499, false },
        { 100000, 100500, true },
        { 100000, 100000, false },
        { 4294967040u, 240, false },   // the counter wrapped: 496 ms later
        { 4294967040u, 244, true },    // 500 ms later
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.restoredAt << " then " << k.selectedAt);
        ClockedProcessor source;
        // Gives the restored record a value that the default lacks, so keeping it can be told from
        // falling back to the default.
        source.p.setParameter (2, 0.9f);
        ClockedProcessor c;
        c.now = k.restoredAt;
        c.restore (source.state());
        const ProgramSettings restored = c.p.currentSettings;

        c.now = k.selectedAt;
        c.p.setCurrentProgram (4);
        // The program number moves even when the settings are held back.
        EXPECT_EQ (c.p.getCurrentProgram(), 4);
        EXPECT_TRUE (sameSettings (c.p.currentSettings, k.loads ? c.p.factoryPrograms[4] : restored));
    }

    // A rejected restore opens the same window.
    ClockedProcessor c;
    c.restore (std::string ("junk"));
    c.now += 10;
    c.p.setCurrentProgram (5);
    EXPECT_EQ (c.p.getCurrentProgram(), 5);
    // Program 0 equals the settings of a new instance, so this shows that nothing was loaded.
    EXPECT_TRUE (sameSettings (c.p.currentSettings, c.p.factoryPrograms[0]));

    // Never restored: the reference is 0.
    ClockedProcessor fresh;
    fresh.now = 499;
    fresh.p.setCurrentProgram (6);
    EXPECT_TRUE (sameSettings (fresh.p.currentSettings, fresh.p.factoryPrograms[0]));
    fresh.now = 500;
    // Selecting the number already in force still loads once the window is over, and the held
    // selection at 499 did not restart the window.
    fresh.p.setCurrentProgram (6);
    EXPECT_TRUE (sameSettings (fresh.p.currentSettings, fresh.p.factoryPrograms[6]));
}

TEST (ProcessorPrograms, LoadingReplacesTheWholeRecord)
{
    ClockedProcessor c;
    c.p.setCurrentProgram (2);
    const ProgramSettings two = c.p.currentSettings;
    c.p.setCurrentProgram (3);
    // Programs 2 and 3 hold equal settings, so selecting 3 must leave the record looking the same.
    EXPECT_TRUE (sameSettings (c.p.currentSettings, two));

    // On, Analog and the Active channel come back with any program; changes
    // made since a program was loaded are discarded by selecting it again.
    for (int program = 0; program < 11; ++program)
    {
        SCOPED_TRACE (program);
        c.p.setParameter (28, 0.0f);
        c.p.setParameter (29, 0.0f);
        // 0.5 is position 1, which is neither the 0 nor the 2 that the programs store, so each
        // load has to change it.
        c.p.setParameter (27, 0.5f);
        c.p.setParameter (5, 0.33f);
        c.p.setCurrentProgram (program);
        EXPECT_TRUE (c.p.currentSettings.analog);
        EXPECT_TRUE (c.p.currentSettings.on);
        EXPECT_TRUE (c.p.sideSection.saturateHiBoost.load());
        EXPECT_EQ ((int) c.p.currentSettings.activeChannel, program == 7 ? 2 : 0);
        EXPECT_TRUE (sameSettings (c.p.currentSettings, c.p.factoryPrograms[program]));
    }

    // Program 7 on a one-input instance keeps its Active channel of 2.
    ClockedProcessor mono (1);
    mono.p.setCurrentProgram (7);
    // Loading copies the record as it is, whereas a restored Active channel is stored as 0 with
    // one input.
    EXPECT_EQ ((int) mono.p.currentSettings.activeChannel, 2);
}

TEST (ProcessorPrograms, SelectionComputesAllThreeSections)
{
    // A program selected on a prepared instance sounds like the same settings
    // reached through prepareToPlay, for the stereo and the mid/side path,
    // with one input (where parameter writes leave mid and side alone) too.
    for (int numInputs : { 1, 2 })
        for (int program : { 1, 7, 8 })
        {
            SCOPED_TRACE (testing::Message() << numInputs << " inputs, program " << program);
            ClockedProcessor selected (numInputs);
            selected.p.prepareToPlay (44100.0, 512);
            // Selected after prepareToPlay, so the selection itself must bring the sections up to
            // date.
            selected.p.setCurrentProgram (program);

            ClockedProcessor reference (numInputs);
            // The reference bypasses setCurrentProgram: the record is set first and prepareToPlay
            // computes the sections from it.
            reference.p.currentSettings = reference.p.factoryPrograms[program];
            reference.p.prepareToPlay (44100.0, 512);
            // prepareToPlay forces the Active channel to stereo without two inputs.
            selected.p.currentSettings.activeChannel = (int) reference.p.currentSettings.activeChannel;

            juce::AudioBuffer<float> a (numInputs, 512), b (numInputs, 512);
            // The second channel runs at twice the frequency of the first, so the two differ and
            // the side signal is not silent.
            for (int ch = 0; ch < numInputs; ++ch)
                for (int i = 0; i < 512; ++i)
                    a.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i * (ch + 1)));
            // processBlock works in place, so each processor needs its own copy of the input.
            b.makeCopyOf (a);

            juce::MidiBuffer midi;
            selected.p.processBlock (a, midi);
            reference.p.processBlock (b, midi);
            // The output is compared bit for bit, since both routes should end in the same
            // coefficients.
            for (int ch = 0; ch < numInputs; ++ch)
                EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), 512 * sizeof (float)), 0);
        }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
