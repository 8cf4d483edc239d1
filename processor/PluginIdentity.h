#pragma once

// What each plug-in format announces about the plug-in, derived from the one
// identity record given to the framework in the CMake project (name, codes,
// version, channel configurations, categories; the JucePlugin_ definitions).
//
// The VST 3 and VST 2 wrappers read the record themselves and are checked on
// the built plug-ins. For the formats that cannot be built or loaded here,
// Audio Unit (macOS only), AAX (macOS with the AAX SDK) and RTAS (no longer
// supported by the framework), this header holds the announcement as data
// with the derivations the framework's wrappers apply, so that a rebuild
// keeps every name and code that hosts have stored in their sessions.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace CorvaneZAV
{
namespace PluginIdentity
{
    // The four characters of a code as a 32-bit number, the first character
    // in the highest byte.
    constexpr std::uint32_t fourCharCode (const char (&code)[5]) noexcept
    {
        return ((std::uint32_t) (unsigned char) code[0] << 24) | ((std::uint32_t) (unsigned char) code[1] << 16)
             | ((std::uint32_t) (unsigned char) code[2] << 8) | (std::uint32_t) (unsigned char) code[3];
    }

    //==============================================================================
    // The identity record.
    constexpr const char* name = JucePlugin_Name;
    constexpr const char* description = JucePlugin_Desc;
    constexpr const char* manufacturer = JucePlugin_Manufacturer;
    constexpr const char* versionText = JucePlugin_VersionString;
    constexpr std::uint32_t versionCode = JucePlugin_VersionCode;
    constexpr std::uint32_t pluginCode = JucePlugin_PluginCode;
    constexpr std::uint32_t manufacturerCode = JucePlugin_ManufacturerCode;
    constexpr const char* audioUnitExportPrefix = JucePlugin_AUExportPrefixQuoted;
    constexpr const char* aaxIdentifier = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);

    constexpr bool isSynth = JucePlugin_IsSynth != 0;
    constexpr bool wantsMidiInput = JucePlugin_WantsMidiInput != 0;
    constexpr bool producesMidiOutput = JucePlugin_ProducesMidiOutput != 0;
    constexpr int latencySamples = 0;

    struct ChannelConfiguration
    {
        short numIns, numOuts;
    };

    // In the order that hosts see them: two in and two out, then one and one.
    constexpr ChannelConfiguration channelConfigurations[] = { JucePlugin_PreferredChannelConfigurations };
    constexpr int numChannelConfigurations = (int) (sizeof (channelConfigurations) / sizeof (channelConfigurations[0]));

    // The AAX and RTAS effect category: equaliser (bit 0) and sound field (bit 9).
    constexpr std::uint32_t categoryEqualiser = 0x1;
    constexpr std::uint32_t categorySoundField = 0x200;
    constexpr std::uint32_t aaxCategory = JucePlugin_AAXCategory;

    constexpr bool aaxBypassAllowed = JucePlugin_AAXDisableBypass == 0;
    constexpr bool aaxMultiMonoSupported = JucePlugin_AAXDisableMultiMono == 0;
    constexpr bool aaxAudioSuiteOffered = true;

    // The control that the AAX and RTAS wrappers add beside the parameters.
    constexpr const char* masterBypassName = "Master Bypass";
    constexpr const char* rtasMasterBypassShortNames[] = { "MastrByp", "MByp", "Byp" };

    //==============================================================================
    // Derivations.

    // VST 2 version: the four bytes of the version code as decimal digits
    // (byte 3 thousands, byte 2 hundreds, byte 1 tens, byte 0 units).
    constexpr int vst2VersionFor (std::uint32_t code) noexcept
    {
        return (int) (((code >> 24) & 0xff) * 1000 + ((code >> 16) & 0xff) * 100
                      + ((code >> 8) & 0xff) * 10 + (code & 0xff));
    }

    constexpr int vst2Version = vst2VersionFor (versionCode);

    // The AAX native and AudioSuite plug-in identifiers of a channel
    // configuration; RTAS takes the native ones as its effect-type identifiers.
    constexpr std::uint32_t aaxNativeIdentifier (int configurationIndex) noexcept
    {
        return fourCharCode ("jcaa") + (std::uint32_t) configurationIndex;
    }

    constexpr std::uint32_t aaxAudioSuiteIdentifier (int configurationIndex) noexcept
    {
        return fourCharCode ("jyaa") + (std::uint32_t) configurationIndex;
    }

    constexpr std::uint32_t rtasTypeIdentifier (int configurationIndex) noexcept
    {
        return aaxNativeIdentifier (configurationIndex);
    }

    // AAX and RTAS stem formats: one channel is mono, two are stereo. The
    // wrappers turn these into each SDK's own codes.
    enum class StemFormat { none, mono, stereo };

    constexpr StemFormat stemFormatFor (int numChannels) noexcept
    {
        return numChannels == 1 ? StemFormat::mono : numChannels == 2 ? StemFormat::stereo : StemFormat::none;
    }

    // RTAS plug-in and type names: the name, a line feed, the description.
    inline juce::String rtasTypeNames()
    {
        return juce::String (name) + "\n" + description;
    }

    // AAX effect and package names, in the order announced.
    inline juce::StringArray aaxNames()
    {
        return { description, name };
    }

    // The VST 3 class identifier of the audio component (or, with
    // forController, the edit controller): 'V', 'S', then 'T' or 'E', the VST 2
    // identifier in four bytes, then the first 9 characters of the name with
    // capitals lowered, zeros past its end.
    inline std::array<std::uint8_t, 16> vst3ClassIdentifier (bool forController)
    {
        std::array<std::uint8_t, 16> id {};
        id[0] = 'V';
        id[1] = 'S';
        id[2] = forController ? 'E' : 'T';

        for (int k = 0; k < 4; ++k)
            id[(size_t) (3 + k)] = (std::uint8_t) (pluginCode >> (24 - 8 * k));

        const juce::String text (name);
        for (int k = 0; k < 9 && k < text.length(); ++k)
        {
            auto c = (char) text[k];
            id[(size_t) (7 + k)] = (std::uint8_t) (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }

        return id;
    }

    // The Audio Unit's view component: type 'auvw' with the plug-in code as
    // subtype and the manufacturer code.
    constexpr std::uint32_t audioUnitViewType = fourCharCode ("auvw");
    constexpr std::uint32_t audioUnitViewSubtype = pluginCode;
    constexpr std::uint32_t audioUnitViewManufacturer = manufacturerCode;

    // The names of the Audio Unit's entry points.
    inline juce::StringArray audioUnitEntryPoints()
    {
        const juce::String prefix (audioUnitExportPrefix);
        return { prefix + "Entry", prefix + "Factory", prefix + "ViewEntry" };
    }

    // Only the listed configurations initialise an Audio Unit.
    constexpr bool audioUnitAccepts (int numIns, int numOuts) noexcept
    {
        for (const auto& c : channelConfigurations)
            if (c.numIns == numIns && c.numOuts == numOuts)
                return true;

        return false;
    }

    // The index of a channel configuration, or -1.
    constexpr int configurationIndexFor (int numIns, int numOuts) noexcept
    {
        for (int i = 0; i < numChannelConfigurations; ++i)
            if (channelConfigurations[i].numIns == numIns && channelConfigurations[i].numOuts == numOuts)
                return i;

        return -1;
    }
}
}
