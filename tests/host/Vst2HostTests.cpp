// Loads the built VST 2 library the way a host does (dlopen, VSTPluginMain,
// the dispatcher, processReplacing) and checks what a host sees.
#include "tests/host/Vst2Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Checks the plug-in through the raw AEffect interface: its identity and flags, its parameters and
// programs, the channel layouts it takes, and its audio against the reference file. The base
// fixture supplies a new effect for every test, so parameter writes in one test do not reach the
// next. The audio test needs the reference render to have been written beforehand.
class Vst2Host : public zavhost::Vst2Fixture
{
protected:
    std::string dispatchString (int opcode, int index = 0)
    {
        // Zero-filled, so an opcode that writes nothing yields an empty string. The size leaves
        // room for names such as "Hi atten. freq.", which is longer than the 8 characters VST 2
        // allots to parameter strings.
        char text[256] = {};
        dispatch (opcode, index, 0, text);
        return text;
    }
};
}

TEST_F (Vst2Host, AnnouncesItsIdentity)
{
    EXPECT_EQ (effect->uniqueID, 0x437A5136);   // 'CzQ6'
    EXPECT_EQ (effect->version, 102);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->numParams, 30);
    EXPECT_EQ (effect->numPrograms, 11);
    EXPECT_EQ (effect->initialDelay, 0);
    EXPECT_NE (effect->processReplacing, nullptr);

    EXPECT_TRUE (effect->flags & effFlagsCanReplacing);
    EXPECT_TRUE (effect->flags & effFlagsProgramChunks);
    EXPECT_TRUE (effect->flags & effFlagsHasEditor);
    EXPECT_TRUE (effect->flags & effFlagsNoSoundInStop);
    EXPECT_FALSE (effect->flags & effFlagsIsSynth);

    EXPECT_EQ (dispatchString (effGetEffectName), "ZAV-610");
    EXPECT_EQ (dispatchString (effGetProductString), "ZAV-610");
    EXPECT_EQ (dispatchString (effGetVendorString), "Corvane");
    // The framework's VST 2 wrapper answers the vendor version with the
    // version code itself for major versions from 1 to 100.
    EXPECT_EQ (dispatch (effGetVendorVersion), 0x10002);
    EXPECT_EQ (dispatch (effGetPlugCategory), 1);   // effect

    // Neither receives nor sends MIDI.
    char receive[] = "receiveVstMidiEvent";
    char send[] = "sendVstMidiEvent";
    // effCanDo answers 1 for yes, 0 for don't know and -1 for no, so both of the latter pass.
    EXPECT_LE (dispatch (effCanDo, 0, 0, receive), 0);
    EXPECT_LE (dispatch (effCanDo, 0, 0, send), 0);
}

TEST_F (Vst2Host, ListsParametersAndPrograms)
{
    EXPECT_EQ (dispatchString (effGetParamName, 0), "Hi atten. freq.");
    EXPECT_EQ (dispatchString (effGetParamName, 29), "On");
    EXPECT_EQ (dispatchString (effGetParamLabel, 3), "");

    EXPECT_EQ (effect->getParameter (effect, 0), 0.5f);
    EXPECT_EQ (effect->getParameter (effect, 8), 1.0f);
    EXPECT_EQ (effect->getParameter (effect, 27), 0.0f);
    EXPECT_EQ (effect->getParameter (effect, 28), 1.0f);

    effect->setParameter (effect, 3, 1.0f);
    EXPECT_EQ (effect->getParameter (effect, 3), 1.0f);
    // This selector moves in sixths: 0.3 * 6 = 1.8 lands on step 2, so 2/6 is read back and not
    // the value written.
    effect->setParameter (effect, 3, 0.3f);
    EXPECT_EQ (effect->getParameter (effect, 3), 2.0f / 6.0f);

    char name[64] = {};
    EXPECT_EQ (dispatch (effGetProgramNameIndexed, 10, 0, name), 1);
    EXPECT_STREQ (name, "VOCALS- Male");
    // The same buffer is used again on purpose of the longer name: without a new terminator it
    // would now read "Default Male".
    EXPECT_EQ (dispatch (effGetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_STREQ (name, "Default");
}

TEST_F (Vst2Host, AcceptsTheListedSpeakerArrangementsOnly)
{
    // An arrangement with room for two speakers.
    struct Arrangement
    {
        Arrangement (int type, int numChannels)
        {
            std::memset (storage, 0, sizeof (storage));
            get()->type = type;
            get()->numChannels = numChannels;
        }

        VstSpeakerArrangement* get() { return reinterpret_cast<VstSpeakerArrangement*> (storage); }

        // Room for the arrangement and two speaker entries, aligned to 8 bytes for the cast in
        // get().
        alignas (8) unsigned char storage[sizeof (VstSpeakerArrangement) + 2 * sizeof (VstSpeakerProperties)];
    };

    auto set = [this] (Arrangement in, Arrangement out)
    {
        // The opcode takes the input arrangement in the integer argument and the output
        // arrangement in the pointer. Both are the lambda's own copies, which live until the call
        // returns.
        return dispatch (effSetSpeakerArrangement, 0, (intptr_t) in.get(), out.get());
    };

    EXPECT_EQ (set ({ kSpeakerArrStereo, 2 }, { kSpeakerArrStereo, 2 }), 1);
    EXPECT_EQ (set ({ kSpeakerArrMono, 1 }, { kSpeakerArrMono, 1 }), 1);
    EXPECT_EQ (set ({ kSpeakerArrMono, 1 }, { kSpeakerArrStereo, 2 }), 0);
    EXPECT_EQ (set ({ kSpeakerArrStereo, 2 }, { kSpeakerArrMono, 1 }), 0);
}

TEST_F (Vst2Host, ProcessesLikeTheProcessorItself)
{
    std::ifstream file (ZAV_REFERENCE_OUTPUT, std::ios::binary);
    ASSERT_TRUE (file.good());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    // 16384 bytes, or 4096 floats. The comparison loop below indexes without a bounds check and
    // relies on this.
    ASSERT_EQ (bytes.size(), sizeof (float) * zavhost::numChannels * zavhost::blockSize * zavhost::numBlocks);
    std::vector<float> expected (bytes.size() / sizeof (float));
    std::memcpy (expected.data(), bytes.data(), bytes.size());

    for (const auto& write : zavhost::parameterWrites)
        effect->setParameter (effect, write.index, write.value);

    // The rate travels in the float argument, the block size in the integer one. Both must be
    // known before effMainsChanged with 1 starts processing.
    dispatch (effSetSampleRate, 0, 0, nullptr, (float) zavhost::sampleRate);
    dispatch (effSetBlockSize, 0, zavhost::blockSize);
    dispatch (effMainsChanged, 0, 1);

    std::vector<float> in[zavhost::numChannels], out[zavhost::numChannels];
    for (int ch = 0; ch < zavhost::numChannels; ++ch)
    {
        in[ch].resize (zavhost::blockSize);
        out[ch].resize (zavhost::blockSize);
    }
    // Taken only after the resizes, which may move the vectors' storage. The lists name two
    // channels, so they must change along with numChannels.
    float* inputs[] = { in[0].data(), in[1].data() };
    float* outputs[] = { out[0].data(), out[1].data() };

    size_t position = 0;
    for (int block = 0; block < zavhost::numBlocks; ++block)
    {
        for (int ch = 0; ch < zavhost::numChannels; ++ch)
            for (int i = 0; i < zavhost::blockSize; ++i)
                in[(size_t) ch][(size_t) i] = zavhost::inputSample (ch, block * zavhost::blockSize + i);

        effect->processReplacing (effect, inputs, outputs, zavhost::blockSize);

        // Compares for exact equality and stops at the first difference. The position is never
        // reset, so the loops must keep the file's order: block 1, channel 1, sample 3 is float (1
        // * 2 + 1) * 512 + 3 = 1539.
        for (int ch = 0; ch < zavhost::numChannels; ++ch)
            for (int i = 0; i < zavhost::blockSize; ++i)
                ASSERT_EQ (out[(size_t) ch][(size_t) i], expected[position++]) << "block " << block << " channel " << ch << " sample " << i;
    }

    dispatch (effMainsChanged, 0, 0);
}
