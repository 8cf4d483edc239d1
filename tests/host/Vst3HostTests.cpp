// Loads the built VST 3 bundle through the framework's own plug-in hosting and
// checks what a host sees: identity, class identifiers, parameters and their
// identifiers, programs, buses, and processing.
#include <juce_audio_processors/juce_audio_processors.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "tests/host/HostScenario.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace
{
// Examines the VST 3 bundle in two ways. The fixture finds and instantiates the plug-in through
// JUCE's hosting classes for the checks on parameters, programs, layouts and audio, while the
// module test calls the binary's exported functions directly to read the class identifiers. JUCE
// is initialised once for the fixture's whole suite, and an instance is created and destroyed
// around every test in it. The audio test compares with the reference render, which must already
// exist.
juce::File builtBundle()
{
    // ZAV_VST3_BINARY is <bundle>/Contents/<architecture>/<name>.so
    return juce::File (ZAV_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Gives 32 upper-case digits without separators (group size 0), the form of the expected literals.
juce::String hexOf (const char (&cid)[16])
{
    return juce::String::toHexString (cid, 16, 0).toUpperCase();
}

class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // JUCE's hosting needs its message manager. It is held by a pointer and deleted
        // explicitly, so that it shuts down after the last test of the suite and not during static
        // destruction.
        initialiser = new juce::ScopedJuceInitialiser_GUI();
    }

    static void TearDownTestSuite()
    {
        delete initialiser;
        initialiser = nullptr;
    }

    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, builtBundle().getFullPathName());
        ASSERT_EQ (types.size(), 1) << builtBundle().getFullPathName();
        // Copied because the array owns the descriptions and deletes them when SetUp returns.
        description = *types[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, zavhost::sampleRate, zavhost::blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        // The instance has to go while JUCE is still initialised, so it is released here, ahead of
        // the suite's teardown.
        instance.reset();
    }

    static juce::ScopedJuceInitialiser_GUI* initialiser;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

juce::ScopedJuceInitialiser_GUI* Vst3Host::initialiser = nullptr;
}

TEST_F (Vst3Host, AnnouncesItsIdentity)
{
    EXPECT_EQ (description.name, "ZAV-610");
    EXPECT_EQ (description.manufacturerName, "Corvane");
    EXPECT_EQ (description.version, "1.0.2");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Fx"));
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    EXPECT_EQ (instance->getName(), "ZAV-610");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
}

TEST (Vst3Module, ClassIdentifiersComeFromTheVst2IdentifierAndTheName)
{
    auto* library = dlopen (ZAV_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();

    using EntryProc = bool (*) (void*);
    using ExitProc = bool (*)();
    using FactoryProc = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryProc> (dlsym (library, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitProc> (dlsym (library, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryProc> (dlsym (library, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    // On Linux a VST 3 host calls ModuleEntry with the dlopen handle before it asks for the
    // factory.
    ASSERT_TRUE (entry (library));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Corvane");
    EXPECT_EQ (info.flags, 16);   // Unicode

    ASSERT_EQ (factory->countClasses(), 2);
    Steinberg::PClassInfo component, controller;
    ASSERT_EQ (factory->getClassInfo (0, &component), Steinberg::kResultOk);
    ASSERT_EQ (factory->getClassInfo (1, &controller), Steinberg::kResultOk);

    EXPECT_STREQ (component.category, "Audio Module Class");
    EXPECT_STREQ (component.name, "ZAV-610");
    EXPECT_EQ (component.cardinality, 0x7FFFFFFF);
    // Bytes 3 to 6 are the VST 2 identifier 0x437A5136, and 7A61762D363130 after them is the name
    // in lower-case ASCII, "zav-610", filled up with zeros to 16 bytes. The controller's
    // identifier below differs only in its third byte, 45 in place of 54. Hosts look classes up by
    // these identifiers, so a changed value makes saved sessions lose the plug-in.
    EXPECT_EQ (hexOf (component.cid), "565354437A51367A61762D3631300000");
    EXPECT_STREQ (controller.category, "Component Controller Class");
    EXPECT_EQ (hexOf (controller.cid), "565345437A51367A61762D3631300000");

    // The order matters: the factory is released while the module is still active, then the module
    // is shut down, and only then is its code unloaded.
    factory->release();
    exit();
    dlclose (library);
}

TEST_F (Vst3Host, ParametersKeepTheirIndicesAsIdentifiers)
{
    const auto& parameters = instance->getParameters();
    // At least 30, since the wrapper may append parameters; the end of the test pins down which
    // ones.
    ASSERT_GE (parameters.size(), 30);

    const char* const names[] = { "Hi atten. freq.", "Hi attenuation", "Hi boost", "Hi frequency", "Hi Q",
                                  "Lo boost", "Lo frequency", "Lo attenuation", "Pad" };
    const float slotDefaults[] = { 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f };
    const char* const suffixes[] = { "", " mid", " side" };

    for (int index = 0; index < 30; ++index)
    {
        SCOPED_TRACE (index);
        auto* parameter = parameters[index];
        // The identifier is available only through this subclass, not through the plain parameter
        // type.
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (index));

        if (index < 27)
        {
            // The first 27 parameters are three groups of nine. Index 13 is slot 13 % 9 = 4 in
            // group 13 / 9 = 1, which makes "Hi Q mid".
            EXPECT_EQ (parameter->getName (100), juce::String (names[index % 9]) + suffixes[index / 9]);
            EXPECT_FLOAT_EQ (parameter->getDefaultValue(), slotDefaults[index % 9]);
        }
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getLabel(), "");
    }

    EXPECT_EQ (parameters[27]->getName (100), "Active channel");
    EXPECT_EQ (parameters[28]->getName (100), "Analog");
    EXPECT_EQ (parameters[29]->getName (100), "On");
    EXPECT_EQ (parameters[27]->getDefaultValue(), 0.0f);
    EXPECT_EQ (parameters[28]->getDefaultValue(), 1.0f);
    EXPECT_EQ (parameters[29]->getDefaultValue(), 1.0f);
    EXPECT_EQ (parameters[3]->getValue(), 0.5f);

    // The framework's VST 3 wrapper adds its own bypass switch and program
    // selector after them.
    juce::StringArray extra;
    for (int index = 30; index < parameters.size(); ++index)
        extra.add (parameters[index]->getName (100));
    // Joining the names checks their number, spelling and order in one comparison.
    EXPECT_EQ (extra.joinIntoString ("|"), "Bypass|Program");
}

TEST_F (Vst3Host, ListsTheFactoryPrograms)
{
    ASSERT_EQ (instance->getNumPrograms(), 11);
    EXPECT_EQ (instance->getProgramName (0), "Default");
    EXPECT_EQ (instance->getProgramName (7), "MIX- Stereo High Spread");
    EXPECT_EQ (instance->getProgramName (10), "VOCALS- Male");
}

TEST_F (Vst3Host, AcceptsStereoAndMonoButNotOneInTwoOut)
{
    // Builds a layout with exactly one input bus and one output bus.
    auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // This only asks whether a layout would be accepted; the instance keeps the one it has.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (mono, mono)));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (stereo, mono)));
}

TEST_F (Vst3Host, ProcessesLikeTheProcessorItself)
{
    juce::MemoryBlock expectedData;
    ASSERT_TRUE (juce::File (ZAV_REFERENCE_OUTPUT).loadFileAsData (expectedData));
    // The loop below reads the reference without a bounds check, so a file of another length must
    // stop the test here.
    ASSERT_EQ (expectedData.getSize(), sizeof (float) * zavhost::numChannels * zavhost::blockSize * zavhost::numBlocks);
    const auto* expected = static_cast<const float*> (expectedData.getData());

    instance->setPlayConfigDetails (2, 2, zavhost::sampleRate, zavhost::blockSize);
    instance->prepareToPlay (zavhost::sampleRate, zavhost::blockSize);

    const auto& parameters = instance->getParameters();
    // Parameters are addressed by list position, which for these is also their identifier. The
    // writes follow prepareToPlay here but precede it in the reference render, and the output is
    // still expected to be identical. They must all be made before the first block.
    for (const auto& write : zavhost::parameterWrites)
        parameters[write.index]->setValue (write.value);

    juce::AudioBuffer<float> buffer (zavhost::numChannels, zavhost::blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    for (int block = 0; block < zavhost::numBlocks; ++block)
    {
        // processBlock overwrites the buffer with its output, so the input has to be filled in
        // anew for every block.
        for (int ch = 0; ch < zavhost::numChannels; ++ch)
            for (int i = 0; i < zavhost::blockSize; ++i)
                buffer.setSample (ch, i, zavhost::inputSample (ch, block * zavhost::blockSize + i));

        instance->processBlock (buffer, midi);

        // Exact equality, read in the order the reference was written: all of channel 0, then all
        // of channel 1, block after block.
        for (int ch = 0; ch < zavhost::numChannels; ++ch)
            for (int i = 0; i < zavhost::blockSize; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected[position++]) << "block " << block << " channel " << ch << " sample " << i;
    }

    instance->releaseResources();
}
