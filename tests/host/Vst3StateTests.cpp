// The built VST 3 bundle through the framework's hosting: the component state
// that hosts store (IComponent::getState), how it restores, and that damaged
// states never bring the host down.
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/host/HostScenario.h"
#include "tests/host/StateBlocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace
{
using Parameters = std::array<float, 30>;

class Vst3State : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initialiser = new juce::ScopedJuceInitialiser_GUI(); }
    static void TearDownTestSuite() { delete initialiser; initialiser = nullptr; }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::VST3PluginFormat format;
        const auto bundle = juce::File (ZAV_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        if (types.size() != 1)
            return nullptr;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], zavhost::sampleRate, zavhost::blockSize, error);
        if (instance != nullptr)
            instance->setPlayConfigDetails (2, 2, zavhost::sampleRate, zavhost::blockSize);
        return instance;
    }

    // What IComponent::getState writes, taken from the framework host's own
    // state, which keeps it base64-encoded under "IComponent".
    static std::string componentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock component;
        if (xml != nullptr)
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());
        return std::string (static_cast<const char*> (component.getData()), component.getSize());
    }

    // Hands these bytes to IComponent::setState (and to the controller's
    // setComponentState), as a host restoring a session does.
    static void restoreComponentState (juce::AudioPluginInstance& instance, const std::string& bytes)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")
            ->addTextElement (juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (xml, hostState);
        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    static Parameters parametersOf (juce::AudioPluginInstance& instance)
    {
        Parameters values {};
        for (int i = 0; i < 30; ++i)
            values[(size_t) i] = instance.getParameters()[i]->getValue();
        return values;
    }

    static void expectParameters (const Parameters& actual, const float (&expected)[30])
    {
        for (int i = 0; i < 30; ++i)
        {
            if (zavhost::isPad (i))
                EXPECT_NEAR (actual[(size_t) i], expected[i], 1.0e-6f) << "parameter " << i;
            else
                EXPECT_EQ (actual[(size_t) i], expected[i]) << "parameter " << i;
        }
    }

    static juce::ScopedJuceInitialiser_GUI* initialiser;
};

juce::ScopedJuceInitialiser_GUI* Vst3State::initialiser = nullptr;
}

TEST_F (Vst3State, ComponentStateIsTheBankChunkFramingOfTheBlock)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto state = componentState (*instance);
    const auto block = zavhost::stateBlock (zavhost::defaultStateText);
    ASSERT_EQ (block.size(), 429u);
    ASSERT_GT (state.size(), 176 + block.size());

    // "VstW", header size 8, version 1, not bypassed.
    EXPECT_EQ (state.substr (0, 16), std::string ("VstW\0\0\0\x08\0\0\0\x01\0\0\0\0", 16));
    // The 160-byte bank header.
    EXPECT_EQ (state.substr (16, 4), "CcnK");
    EXPECT_EQ (zavhost::bigEndian32At (state, 20), state.size() - 24);
    EXPECT_EQ (state.substr (24, 4), "FBCh");
    EXPECT_EQ (zavhost::bigEndian32At (state, 28), 2u);
    EXPECT_EQ (state.substr (32, 4), "CzQ6");
    EXPECT_EQ (state.substr (36, 4), std::string ("\x00\x01\x00\x02", 4));
    EXPECT_EQ (state.substr (40, 132), std::string (132, '\0'));
    const auto chunkSize = zavhost::bigEndian32At (state, 172);
    EXPECT_EQ (chunkSize, state.size() - 176);

    // The chunk starts with the plug-in's block, byte for byte.
    EXPECT_EQ (state.substr (176, block.size()), block);

    // JUCE 7's wrapper (unlike the framework version this plug-in was first
    // built on) appends its own private data inside the chunk, and the two
    // counts above include it: 8 zero bytes, a value tree "JUCEPrivateData"
    // holding the bypass state, that tree's size as a little-endian 64-bit
    // number, and the marker "JUCEPrivateData".
    const auto trailer = state.substr (176 + block.size());
    const std::string marker = "JUCEPrivateData";
    ASSERT_GT (trailer.size(), 8 + 8 + marker.size());
    EXPECT_EQ (trailer.substr (0, 8), std::string (8, '\0'));
    EXPECT_EQ (trailer.substr (trailer.size() - marker.size()), marker);
    uint64_t privateSize = 0;
    std::memcpy (&privateSize, trailer.data() + trailer.size() - marker.size() - 8, 8);
    EXPECT_EQ (privateSize, trailer.size() - 8 - 8 - marker.size());
    const auto tree = juce::ValueTree::readFromData (trailer.data() + 8, (size_t) privateSize);
    EXPECT_EQ (tree.getType().toString().toStdString(), marker);
    EXPECT_FALSE ((bool) tree.getProperty ("Bypass", true));
}

TEST_F (Vst3State, RestoresThePartsFramingWithoutTheTrailer)
{
    // As earlier builds of this plug-in stored it.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    restoreComponentState (*instance, zavhost::vst2BankFraming (zavhost::stateBlock (zavhost::otherStateText)));
    expectParameters (parametersOf (*instance), zavhost::otherStateValues);

    // And what it writes now reads back the same, trailer and all.
    auto other = createInstance();
    restoreComponentState (*other, componentState (*instance));
    expectParameters (parametersOf (*other), zavhost::otherStateValues);
}

TEST_F (Vst3State, RestoresFromAPresetFileWhoseCompChunkHoldsTheFraming)
{
    // A VST 3 preset file as some hosts hand it over whole: "VST3", a version,
    // a 32-character class identifier, the offset of the chunk list; the
    // component's data; the list with one "Comp" entry (offset, size).
    const auto framed = zavhost::vst2BankFraming (zavhost::stateBlock (zavhost::otherStateText));
    auto little64 = [] (uint64_t v) { std::string s; for (int i = 0; i < 8; ++i) s += (char) ((v >> (8 * i)) & 0xff); return s; };

    std::string preset = "VST3";
    zavhost::appendLittleEndian32 (preset, 1);
    preset += "0123456789ABCDEF0123456789ABCDEF";
    preset += little64 (48 + framed.size());
    preset += framed;
    preset += "List";
    zavhost::appendLittleEndian32 (preset, 1);
    preset += "Comp" + little64 (48) + little64 (framed.size());

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    restoreComponentState (*instance, preset);
    expectParameters (parametersOf (*instance), zavhost::otherStateValues);

    // A chunk list or an entry that lies outside the file is not read.
    auto fresh = createInstance();
    for (const auto& broken : { preset.substr (0, 40) + little64 (0x7ffffff0) + preset.substr (48),
                                preset.substr (0, preset.size() - 16) + little64 ((uint64_t) -100) + little64 (framed.size() + 100) })
    {
        restoreComponentState (*fresh, broken);
        expectParameters (parametersOf (*fresh), zavhost::defaultValues);
    }
}

TEST_F (Vst3State, BareBlockAndGarbage)
{
    // JUCE 7's wrapper hands data that is no VST 2 form to the plug-in as it
    // is (the framework version the plug-in was first built on rejected it),
    // and the plug-in reads its own block from it.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    restoreComponentState (*instance, zavhost::stateBlock (zavhost::otherStateText));
    expectParameters (parametersOf (*instance), zavhost::otherStateValues);

    // Garbage, framed or not, changes nothing.
    auto fresh = createInstance();
    juce::Random random (7);
    std::string garbage;
    for (int i = 0; i < 700; ++i)
        garbage += (char) random.nextInt (256);
    for (const auto& bytes : { garbage, "VstW" + garbage, zavhost::vst2BankFraming (garbage), std::string ("VST3") + garbage })
    {
        restoreComponentState (*fresh, bytes);
        expectParameters (parametersOf (*fresh), zavhost::defaultValues);
    }
}

TEST_F (Vst3State, SaveNewInstanceRestoreGivesTheSameParametersAndAudio)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (zavhost::sampleRate, zavhost::blockSize);

    // Settings changed as host automation does; Analog off, so the output
    // does not depend on where the noise generator stands.
    juce::AudioBuffer<float> buffer (2, zavhost::blockSize);
    juce::MidiBuffer midi;
    for (const auto& write : zavhost::parameterWrites)
        first->getParameters()[write.index]->setValue (write.value);
    first->getParameters()[28]->setValue (0.0f);
    first->getParameters()[13]->setValue (0.9f);
    buffer.clear();
    first->processBlock (buffer, midi);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (componentState (*second), componentState (*first));

    // The host's cache of the first instance holds what it wrote (0.25 for a
    // selector that the plug-in keeps as 1/3); a third instance restored from
    // the same state reads what the plug-in holds.
    auto third = createInstance();
    restoreComponentState (*third, componentState (*first));
    EXPECT_EQ (parametersOf (*second), parametersOf (*third));
    EXPECT_EQ (parametersOf (*second)[3], 2.0f / 6.0f);

    // Both from a fresh start of processing, the same input gives the same output.
    first->releaseResources();
    first->prepareToPlay (zavhost::sampleRate, zavhost::blockSize);
    second->prepareToPlay (zavhost::sampleRate, zavhost::blockSize);

    juce::AudioBuffer<float> other (2, zavhost::blockSize);
    for (int block = 0; block < zavhost::numBlocks; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < zavhost::blockSize; ++i)
                buffer.setSample (ch, i, zavhost::inputSample (ch, block * zavhost::blockSize + i));
        other.makeCopyOf (buffer);

        first->processBlock (buffer, midi);
        second->processBlock (other, midi);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), other.getReadPointer (ch), sizeof (float) * zavhost::blockSize), 0)
                << "block " << block << " channel " << ch;
    }
}

TEST_F (Vst3State, DamagedStatesNeverCrashAndRestoreOrChangeNothing)
{
    auto source = createInstance();
    ASSERT_NE (source, nullptr);
    restoreComponentState (*source, zavhost::vst2BankFraming (zavhost::stateBlock (zavhost::otherStateText)));
    const auto good = componentState (*source);
    const auto defaultState = [this] { auto i = createInstance(); return componentState (*i); }();
    const size_t textStart = 176 + 8, textEnd = textStart + zavhost::otherStateText.size();

    auto target = createInstance();
    ASSERT_NE (target, nullptr);

    // Every parameter ends either restored or as it was.
    auto restoreDamaged = [&] (const std::string& damaged, bool mayChangeValues, const std::string& what)
    {
        restoreComponentState (*target, defaultState);
        restoreComponentState (*target, damaged);
        const auto values = parametersOf (*target);
        if (mayChangeValues)
            return;
        for (int i = 0; i < 30; ++i)
        {
            const bool restored = zavhost::isPad (i) ? std::abs (values[(size_t) i] - zavhost::otherStateValues[i]) < 1.0e-6f
                                                     : values[(size_t) i] == zavhost::otherStateValues[i];
            const bool unchanged = values[(size_t) i] == zavhost::defaultValues[i];
            ASSERT_TRUE (restored || unchanged) << what << ", parameter " << i << " = " << values[(size_t) i];
        }
    };

    // The framework's parser takes a value that the text ends inside of as
    // far as it goes, so a cut inside the text may leave a shortened value.
    for (size_t length = 0; length < good.size(); ++length)
        restoreDamaged (good.substr (0, length), length > textStart && length < textEnd,
                        "cut to " + std::to_string (length));

    for (size_t at = 0; at < good.size(); ++at)
        for (unsigned char mask : { 0xffu, 0x80u, 0x01u })
        {
            auto damaged = good;
            damaged[at] = (char) (damaged[at] ^ mask);
            // A changed digit or name inside the text is another valid setting.
            restoreDamaged (damaged, at >= textStart && at < textEnd,
                            "byte " + std::to_string (at) + " ^ " + std::to_string (mask));
        }

    // Lengths that do not fit: the private-data length (one flipped bit 16
    // bytes from the end is its top byte), the "VstW" header length, the
    // bank header's chunk size.
    auto withBytes = [&] (size_t at, const std::string& bytes) { auto d = good; d.replace (at, bytes.size(), bytes); return d; };
    const auto lengthAt = good.size() - 15 - 8;
    const std::pair<std::string, std::string> lengths[] = {
        { "top bit of the private-data length", withBytes (good.size() - 16, std::string (1, (char) (good[good.size() - 16] ^ 0x80))) },
        { "huge private-data length", withBytes (lengthAt, std::string (8, '\xff')) },
        { "private-data length of the whole chunk", withBytes (lengthAt, std::string ("\x00\x10\x00\x00\x00\x00\x00\x00", 8)) },
        { "huge header length", withBytes (4, std::string ("\x7f\xff\xff\xff", 4)) },
        { "negative header length", withBytes (4, std::string ("\xff\xff\xff\xf0", 4)) },
        { "huge chunk size", withBytes (172, std::string ("\x7f\xff\xff\xff", 4)) },
        { "negative chunk size", withBytes (172, std::string ("\x80\x00\x00\x00", 4)) },
    };
    for (const auto& [what, damaged] : lengths)
        restoreDamaged (damaged, false, what);

    // A trailer length that does not fit is taken as no trailer: the block
    // in front of it is still read.
    restoreComponentState (*target, defaultState);
    restoreComponentState (*target, lengths[1].second);
    expectParameters (parametersOf (*target), zavhost::otherStateValues);
}
