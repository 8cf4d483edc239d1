/*
 * Checks how 30 parameter values are saved to and restored from a binary block that holds an
 * eight-byte header, one XML element and a closing zero byte. A ParameterStore is the endpoint on
 * both sides: getStateInformation turns its values into a block, and setStateInformation turns a
 * block back into values. The reading tests mostly build their blocks by hand, so they can present
 * text and lengths the writer would not produce. They judge the result by the store's applied
 * flag, its values and its writes list of index and value pairs. An index into values is the
 * attribute's position in defaultText after Version, from 0 for HiAttenFreq to 29 for On.
 */
#include "processor/StateBlock.h"
#include "support/ParameterStore.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale>
#include <vector>

using CorvaneZAV::StateBlock::formatValue;

namespace
{
using zavtest::ParameterStore;

// Skips the eight header bytes and drops the final zero byte, so a 429-byte block gives 420
// characters. The block must hold at least nine bytes, because the unsigned subtraction would wrap
// below that.
std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// A block around the given text: magic, L = the text's length unless given,
// the text and (unless left out) the final zero byte.
juce::MemoryBlock blockAround (const std::string& text, bool finalZero = true, long length = -1)
{
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, which matches the header bytes expected in the 429-byte
    // test.
    out.writeInt ((int) CorvaneZAV::StateBlock::magic);
    out.writeInt ((int) (length < 0 ? (long) text.size() : length));
    out.write (text.data(), text.size());
    if (finalZero)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// What a freshly built ParameterStore writes, character for character. Order matters as well as
// content: nine attributes, the same nine with the suffix M, nine with S, then three single ones.
// HiAtten is therefore index 1, HiBoost index 2 and On index 29, the positions used by the tests
// below.
const std::string defaultText =
    "<QELZAV610SETTINGS Version=\"1.0.2\""
    " HiAttenFreq=\"0.5\" HiAtten=\"0\" HiBoost=\"0\" HiFreq=\"0.5\" HiQ=\"0.5\" LoBoost=\"0\" LoFreq=\"0.5\" LoAtten=\"0\" Pad=\"1\""
    " HiAttenFreqM=\"0.5\" HiAttenM=\"0\" HiBoostM=\"0\" HiFreqM=\"0.5\" HiQM=\"0.5\" LoBoostM=\"0\" LoFreqM=\"0.5\" LoAttenM=\"0\" PadM=\"1\""
    " HiAttenFreqS=\"0.5\" HiAttenS=\"0\" HiBoostS=\"0\" HiFreqS=\"0.5\" HiQS=\"0.5\" LoBoostS=\"0\" LoFreqS=\"0.5\" LoAttenS=\"0\" PadS=\"1\""
    " ActiveChannel=\"0\" Analog=\"1\" On=\"1\"/>";
}

TEST (StateBlockValueText, TwentySignificantDigitsInGeneralNotation)
{
    struct Case { double value; const char* text; };
    // Floats are widened to double first, so the digits show the exact binary value: 0.268f prints
    // as 0.26800000667572021484, not 0.268. Trailing zeros are dropped, as in 0.5. The pairs
    // around 0.0001 and 1e20 sit on either side of the two switches between fixed and scientific
    // notation.
    const Case cases[] = {
        { 0.0, "0" },
        { 1.0, "1" },
        { 0.5, "0.5" },
        { -4.0, "-4" },
        { (double) (1.0f / 6.0f), "0.16666667163372039795" },
        { (double) 0.268f, "0.26800000667572021484" },
        { (double) 1.0e-5f, "9.9999997473787516356e-06" },
        { (double) 0.0001f, "9.9999997473787516356e-05" },       // exponent -5 after rounding: scientific
        { 0.0001, "0.00010000000000000000479" },                 // exponent -4: still fixed
        { 1.0e19, "10000000000000000000" },                      // exponent 19: fixed
        { 1.0e20, "1e+20" },                                     // exponent 20: scientific
        { (double) 3.0e38f, "3.0000000054977557578e+38" },
        { -0.75, "-0.75" },
        { 0.1, "0.10000000000000000555" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatValue (c.value), juce::String (c.text)) << c.text;
}

TEST (StateBlockWriting, DefaultBlockIsExactly429Bytes)
{
    ParameterStore store;
    juce::MemoryBlock block;
    block.setSize (5000, true); // whatever the destination held before is replaced
    store.getStateInformation (block);

    ASSERT_EQ (block.getSize(), 429u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // The first four bytes are the magic. The next four are L, low byte first: 0xA4 + 0x01 * 256 =
    // 420. Adding the eight header bytes and the zero byte gives the 429 bytes asserted above, so
    // L does not count the final zero.
    const unsigned char header[] = { 0x56, 0x43, 0x32, 0x21, 0xA4, 0x01, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (bytes, header, 8), 0);
    EXPECT_EQ (bytes[428], 0);
    EXPECT_EQ (textOf (block), defaultText);
}

TEST (StateBlockWriting, LocaleWithDecimalCommaWritesTheSameBytes)
{
    ParameterStore store;
    // These values need a decimal separator or an exponent when written, so a locale that leaked
    // into the formatting would change the bytes. A whole number such as 0 or 1 would look the
    // same under either locale.
    store.values[1] = 0.268f;
    store.values[3] = 1.0f / 6.0f;
    store.values[8] = -4.0f;
    store.values[20] = 1.0e-5f;

    juce::MemoryBlock inC;
    store.getStateInformation (inC);

    // The name is copied into a string because later setlocale calls may overwrite the buffer the
    // returned pointer refers to.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    const char* const candidates[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE" };
    const char* found = nullptr;
    // A setlocale call that fails leaves the locale as it was, so trying the names in turn is
    // harmless, and the assertion after the loop can end the test without anything to restore.
    for (auto* name : candidates)
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            found = name;
            break;
        }
    ASSERT_NE (found, nullptr) << "no locale with a decimal comma is installed (scripts/install-deps.sh generates de_DE.UTF-8)";

    // The C++ global locale is changed along with the C one, so both streams and printf-style
    // functions would use the comma.
    const auto previousGlobal = std::locale::global (std::locale (found));
    char probe[16];
    std::snprintf (probe, sizeof (probe), "%.1f", 0.5);

    juce::MemoryBlock inComma;
    store.getStateInformation (inComma);

    // Reading under the same locale gets the values back too.
    ParameterStore restored;
    restored.setStateInformation (inComma.getData(), (int) inComma.getSize());

    // Both locales are put back before the results are compared. The C locale comes last because
    // setting a named global C++ locale also sets the C locale, which would undo an earlier
    // setlocale.
    std::locale::global (previousGlobal);
    std::setlocale (LC_ALL, previous.c_str());

    EXPECT_STREQ (probe, "0,5"); // the locale really uses a comma
    EXPECT_EQ (inComma, inC);
    EXPECT_TRUE (restored.applied);
    EXPECT_EQ (restored.values, store.values);
}

TEST (StateBlockReading, RoundTripRestoresEveryValue)
{
    // The fixed seed makes each run use the same values, so a failure can be repeated.
    juce::Random random (610);
    for (int round = 0; round < 50; ++round)
    {
        ParameterStore source;
        for (auto& v : source.values)
            v = random.nextFloat();
        // nextFloat stays within 0 to 1, so one value per round is replaced by one outside that
        // range or one written with an exponent. Rounds 0 to 29 reach each index once; round 31,
        // for example, puts 1.0e-7f at index 1. The -4.0f must come back unclamped.
        source.values[(size_t) (round % 30)] = round % 2 == 0 ? -4.0f : 1.0e-7f;

        juce::MemoryBlock block;
        source.getStateInformation (block);

        ParameterStore target;
        target.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (target.applied);
        EXPECT_EQ (target.values, source.values);
        ASSERT_EQ (target.writes.size(), 30u);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ (target.writes[(size_t) i].first, i); // in index order, each once
    }
}

TEST (StateBlockReading, RejectedBlocksWriteNothing)
{
    const auto good = blockAround (defaultText);
    // Takes the block by value, so good itself keeps its valid magic for the other uses.
    auto withMagic = [] (juce::MemoryBlock b, unsigned char first) { static_cast<unsigned char*> (b.getData())[0] = first; return b; };

    struct Case { const char* what; juce::MemoryBlock block; };
    // For "L negative", with a 64-bit long the mask gives 4294967295, which passes blockAround's
    // test for a negative length and then narrows to -1. "L cuts the text" keeps 40 characters,
    // which end in the middle of a name, at HiAtt, so the attribute has no value. The backslash in
    // the processing instruction keeps two question marks and a bracket from forming a trigraph.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "another magic", withMagic (good, 0x57) },
        { "L zero", blockAround (defaultText, true, 0) },
        { "L negative", blockAround (defaultText, true, -1L & 0xffffffffL) },
        { "L most negative", blockAround (defaultText, true, 0x80000000L) },
        { "text starts with a zero byte", blockAround (std::string (1, '\0') + defaultText) },
        { "not XML", blockAround ("hello") },
        { "attribute without a value", blockAround ("<QELZAV610SETTINGS On/>") },
        { "another tag", blockAround ("<QELZAV610SETTING On=\"0\"/>") },
        { "longer tag", blockAround ("<QELZAV610SETTINGSX On=\"0\"/>") },
        { "L cuts the text", blockAround (defaultText, true, 40) },
        // The framework's parser would read past the text or recurse without end on these.
        { "broken UTF-8 sequence", blockAround ("<QELZAV610SETTINGS O\xfd\xfd\xfd") },
        { "lone continuation byte", blockAround ("<QELZAV610SETTINGS Junk=\"\x80\" On=\"0\"/>") },
        { "processing instruction followed by text", blockAround ("<QELZAV610SETTINGS On=\"0\"><?\?>/") },
        { "numeric reference the text ends in", blockAround ("<QELZAV610SETTINGS On=\"0\">&#x3") },
        { "numeric reference", blockAround ("<QELZAV610SETTINGS On=\"&#48;\"/>") },
        { "self-referencing entity", blockAround ("<!DOCTYPE d [<!ENTITY a \"x&a;\">]><QELZAV610SETTINGS On=\"&a;\"/>") },
        { "entity declared in lower case", blockAround ("<!DOCTYPE d [<!entity a \"0\">]><QELZAV610SETTINGS On=\"&a;\"/>") },
        { "deeply nested elements", blockAround ("<QELZAV610SETTINGS On=\"0\">" + [] { std::string s; for (int i = 0; i < 60000; ++i) s += "<a>"; return s; }()) },
    };

    for (const auto& c : cases)
    {
        // A new store for each case keeps one result from hiding another. The writes list is
        // checked because comparing values could not reveal a write that repeats the value already
        // held.
        ParameterStore store;
        store.values[29] = 1.0f;
        store.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_FALSE (store.applied) << c.what;
        EXPECT_TRUE (store.writes.empty()) << c.what;
    }

    ParameterStore store;
    store.setStateInformation (nullptr, 100);
    EXPECT_FALSE (store.applied);
}

TEST (StateBlockReading, HeaderDocumentTypeChildrenAndNonAsciiTextAreRead)
{
    ParameterStore store;
    std::string children;
    for (int i = 0; i < 50; ++i)
        children += "<a/>";
    const auto block = blockAround ("<?xml version=\"1.0\"?> <?other before the element?> <!-- note --> <!DOCTYPE QELZAV610SETTINGS> <QELZAV610SETTINGS Junk=\"\xc3\xa9\" On=\"0\">"
                                    + children + "</QELZAV610SETTINGS>");
    store.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (store.applied);
    EXPECT_EQ (store.values[29], 0.0f);

    // Named references are read as the framework reads them.
    const auto named = blockAround ("<QELZAV610SETTINGS HiAtten=\"&amp;\" HiBoost=\"0.5&lt;\" On=\"&unknown;\"/>");
    // The same store is used again. HiBoost reads as "0.5<", and the conversion stops at the
    // bracket, giving 0.5. The unknown reference in On does not cause the block to be rejected.
    store.setStateInformation (named.getData(), (int) named.getSize());
    EXPECT_TRUE (store.applied);
    EXPECT_EQ (store.values[2], 0.5f);
}

TEST (StateBlockReading, TagIgnoresCaseAttributeNamesDoNot)
{
    ParameterStore store;
    store.values[1] = 0.25f;
    const auto block = blockAround ("<qelzav610Settings hiatten=\"0.75\" HiBoost=\"0.125\" HiBoost=\"0.5\" Junk=\"3\"/>");
    store.setStateInformation (block.getData(), (int) block.getSize());

    ASSERT_TRUE (store.applied);
    EXPECT_EQ (store.values[1], 0.25f);  // hiatten is no short name: the value in force is written again
    EXPECT_EQ (store.values[2], 0.125f); // the first of two equal names counts
    // An attribute that is absent or misspelt still leads to a write, of the value the store
    // already held, so the count stays 30 although one known name is present.
    ASSERT_EQ (store.writes.size(), 30u);
    EXPECT_EQ (store.writes[1].second, 0.25f);
}

TEST (StateBlockReading, TextCutAtZeroByteAndAtTheDataPresent)
{
    {
        // The framework's parser takes an element that the text ends inside
        // of, once its attributes are complete.
        ParameterStore store;
        const auto block = blockAround ("<QELZAV610SETTINGS On=\"0\"");
        store.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (store.applied);
        EXPECT_EQ (store.values[29], 0.0f);
    }
    {
        ParameterStore store;
        const auto block = blockAround ("<QELZAV610SETTINGS On=\"0\"/>", false);
        store.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (store.applied); // no final zero byte
        EXPECT_EQ (store.values[29], 0.0f);
    }
    {
        ParameterStore store;
        const auto block = blockAround ("<QELZAV610SETTINGS On=\"0\"/>", true, 100000);
        store.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (store.applied); // L beyond the data
        EXPECT_EQ (store.values[29], 0.0f);
    }
    {
        ParameterStore store;
        // Adding the zero as a char keeps it inside the string. L becomes 27 + 1 + 10 = 38, yet
        // the element ends at 27, so the zero byte has to end the text before L does.
        const auto block = blockAround (std::string ("<QELZAV610SETTINGS On=\"0\"/>") + '\0' + "garbage<<<");
        store.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (store.applied); // what follows a zero byte inside L is not read
        EXPECT_EQ (store.values[29], 0.0f);
    }
}

TEST (StateBlockReading, ValueTextsConvertLikeTheFramework)
{
    struct Case { const char* text; float expected; };
    // Conversion skips leading blanks, takes the longest number at the start and ignores the rest;
    // text with no number gives 0. Exponents too large for any integer type must saturate to
    // infinity or zero instead of wrapping, while leading zeros in an exponent count for nothing:
    // 2.5e0000000000001 is 25.
    const Case cases[] = {
        { "0.5", 0.5f },
        { "  0.25", 0.25f },
        { "+0.125", 0.125f },
        { "-4", -4.0f },
        { "2.5e-1", 0.25f },
        { "0.75abc", 0.75f },
        { "abc", 0.0f },
        { "", 0.0f },
        { "0.4999", 0.4999f },
        { "0.26800000667572021484", 0.268f },
        { "1e400", std::numeric_limits<float>::infinity() },
        { "-1e400", -std::numeric_limits<float>::infinity() },
        { "1e-400", 0.0f },
        { "2.5e0000000000001", 25.0f },
        { "1e12345678901234567890", std::numeric_limits<float>::infinity() },
        { "1e-12345678901234567890", 0.0f },
        { "5E+99999999999 tail", std::numeric_limits<float>::infinity() },
        { "nan", std::numeric_limits<float>::quiet_NaN() },
    };

    for (const auto& c : cases)
    {
        ParameterStore store;
        const auto block = blockAround (std::string ("<QELZAV610SETTINGS HiAtten=\"") + c.text + "\"/>");
        store.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (store.applied) << c.text;
        // NaN compares unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (store.values[1])) << c.text;
        else
            EXPECT_EQ (store.values[1], c.expected) << c.text;
    }
}
