/*
 * Pins the plug-in's names, codes and channel layouts, and the values derived from them for VST,
 * AAX, RTAS and Audio Unit hosts, to literals. The index into channelConfigurations links the
 * tests: 0 is two in and two out, 1 is one in and one out, and the AAX and RTAS identifiers are
 * looked up by it. The tests share no changing state, so they can run in any order.
 */
#include "processor/PluginIdentity.h"

#include <gtest/gtest.h>

namespace id = CorvaneZAV::PluginIdentity;

TEST (PluginIdentity, TheRecordHoldsTheStoredNamesAndCodes)
{
    EXPECT_STREQ (id::name, "ZAV-610");
    EXPECT_STREQ (id::description, "Corvane ZAV-610");
    EXPECT_STREQ (id::manufacturer, "Corvane");
    EXPECT_STREQ (id::versionText, "1.0.2");
    // One byte per version part: 1.0.2 becomes 0x01, 0x00, 0x02.
    EXPECT_EQ (id::versionCode, 0x10002u);
    EXPECT_EQ (id::pluginCode, 0x437A5136u);
    // The first character takes the highest byte: C is 0x43, z 0x7A, Q 0x51 and 6 0x36.
    EXPECT_EQ (id::pluginCode, id::fourCharCode ("CzQ6"));
    EXPECT_EQ (id::manufacturerCode, 0x43727641u);
    EXPECT_EQ (id::manufacturerCode, id::fourCharCode ("CrvA"));
    EXPECT_FALSE (id::isSynth);
    EXPECT_FALSE (id::wantsMidiInput);
    EXPECT_FALSE (id::producesMidiOutput);
    EXPECT_EQ (id::latencySamples, 0);

    // Stops the test on a wrong count, because the lines below index both entries.
    ASSERT_EQ (id::numChannelConfigurations, 2);
    EXPECT_EQ (id::channelConfigurations[0].numIns, 2);
    EXPECT_EQ (id::channelConfigurations[0].numOuts, 2);
    EXPECT_EQ (id::channelConfigurations[1].numIns, 1);
    EXPECT_EQ (id::channelConfigurations[1].numOuts, 1);
}

TEST (PluginIdentity, Vst2VersionIsTheVersionCodeInDecimalDigits)
{
    EXPECT_EQ (id::vst2Version, 102);
    // Each byte gives one decimal digit, highest byte first, so 0x01020304 becomes 1234 and
    // 0x10002 becomes 102.
    EXPECT_EQ (id::vst2VersionFor (0x01020304), 1234);
    EXPECT_EQ (id::vst2VersionFor (0), 0);
}

TEST (PluginIdentity, Vst3ClassIdentifiers)
{
    auto hex = [] (const std::array<std::uint8_t, 16>& bytes)
    {
        return juce::String::toHexString (bytes.data(), 16, 0).toUpperCase();
    };

    // The flag changes only the third byte, 54 against 45. Bytes four to seven are the plug-in
    // code, 437A5136.
    EXPECT_EQ (hex (id::vst3ClassIdentifier (false)), "565354437A51367A61762D3631300000");
    EXPECT_EQ (hex (id::vst3ClassIdentifier (true)), "565345437A51367A61762D3631300000");
}

TEST (PluginIdentity, AaxAnnouncement)
{
    EXPECT_EQ (id::aaxCategory, 0x201u);
    EXPECT_EQ (id::aaxCategory, id::categoryEqualiser | id::categorySoundField);
    EXPECT_EQ (id::aaxNames(), juce::StringArray ({ "Corvane ZAV-610", "ZAV-610" }));
    EXPECT_TRUE (id::aaxBypassAllowed);
    EXPECT_FALSE (id::aaxMultiMonoSupported);
    EXPECT_TRUE (id::aaxAudioSuiteOffered);
    EXPECT_STREQ (id::aaxIdentifier, "com.corvane.zav610");
    EXPECT_STREQ (id::masterBypassName, "Master Bypass");

    struct Expected { int ins, outs; const char* native; const char* audioSuite; id::StemFormat stem; };
    // Rows run parallel to channelConfigurations, so a new configuration needs its row at the same
    // index.
    const Expected expected[] = { { 2, 2, "jcaa", "jyaa", id::StemFormat::stereo },
                                  { 1, 1, "jcab", "jyab", id::StemFormat::mono } };

    for (int i = 0; i < id::numChannelConfigurations; ++i)
    {
        SCOPED_TRACE (i);
        const auto& config = id::channelConfigurations[i];
        const auto& e = expected[i];
        EXPECT_EQ (config.numIns, e.ins);
        EXPECT_EQ (config.numOuts, e.outs);
        EXPECT_EQ (id::configurationIndexFor (e.ins, e.outs), i);
        // bigEndianInt puts the first character in the highest byte, the same order as
        // fourCharCode.
        EXPECT_EQ (id::aaxNativeIdentifier (i), juce::ByteOrder::bigEndianInt (e.native));
        EXPECT_EQ (id::aaxAudioSuiteIdentifier (i), juce::ByteOrder::bigEndianInt (e.audioSuite));
        EXPECT_EQ (id::stemFormatFor (config.numIns), e.stem);
        EXPECT_EQ (id::stemFormatFor (config.numOuts), e.stem);
    }
}

TEST (PluginIdentity, RtasAnnouncement)
{
    EXPECT_EQ (id::rtasTypeNames(), "ZAV-610\nCorvane ZAV-610");
    // The RTAS types carry the same codes as the AAX native identifiers of the same index.
    EXPECT_EQ (id::rtasTypeIdentifier (0), id::fourCharCode ("jcaa"));
    EXPECT_EQ (id::rtasTypeIdentifier (1), id::fourCharCode ("jcab"));
    EXPECT_STREQ (id::rtasMasterBypassShortNames[0], "MastrByp");
    EXPECT_STREQ (id::rtasMasterBypassShortNames[1], "MByp");
    EXPECT_STREQ (id::rtasMasterBypassShortNames[2], "Byp");
}

TEST (PluginIdentity, AudioUnitAnnouncement)
{
    EXPECT_EQ (id::audioUnitEntryPoints(),
               juce::StringArray ({ "CorvaneZAVAUEntry", "CorvaneZAVAUFactory", "CorvaneZAVAUViewEntry" }));
    EXPECT_EQ (id::audioUnitViewType, id::fourCharCode ("auvw"));
    EXPECT_EQ (id::audioUnitViewSubtype, id::fourCharCode ("CzQ6"));
    EXPECT_EQ (id::audioUnitViewManufacturer, id::fourCharCode ("CrvA"));
    EXPECT_TRUE (id::audioUnitAccepts (2, 2));
    EXPECT_TRUE (id::audioUnitAccepts (1, 1));
    // Only layouts listed in channelConfigurations pass; a mixed one such as 1 in, 2 out has no
    // index and yields -1.
    EXPECT_FALSE (id::audioUnitAccepts (1, 2));
    EXPECT_FALSE (id::audioUnitAccepts (2, 1));
    EXPECT_EQ (id::configurationIndexFor (1, 2), -1);
}
