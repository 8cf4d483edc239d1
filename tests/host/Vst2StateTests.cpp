// The built VST 2 library as a host sees its saved state: the chunk is the
// plug-in's block itself, for a bank and for a program, and restoring a chunk
// applies it.
#include "tests/host/Vst2Host.h"
#include "tests/host/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Saves and restores state through effGetChunk and effSetChunk and judges the outcome by the
// parameter values and the chunk bytes. Expected blocks are built from the shared state texts, so
// the tests need no processor code. Pads are compared with a tolerance, the other parameters
// exactly.
class Vst2State : public zavhost::Vst2Fixture
{
protected:
    std::string chunk (bool program)
    {
        void* data = nullptr;
        // The plug-in points data at memory of its own and returns the size; the bytes are copied
        // into a string at once.
        const auto size = dispatch (effGetChunk, program ? 1 : 0, 0, &data);
        return data != nullptr && size > 0 ? std::string (static_cast<const char*> (data), (size_t) size) : std::string();
    }

    void setChunk (const std::string& bytes, bool program)
    {
        dispatch (effSetChunk, program ? 1 : 0, (intptr_t) bytes.size(), const_cast<char*> (bytes.data()));
    }

    void expectParameters (const float (&expected)[30])
    {
        for (int i = 0; i < 30; ++i)
        {
            const auto value = effect->getParameter (effect, i);
            if (zavhost::isPad (i))
                EXPECT_NEAR (value, expected[i], 1.0e-6f) << "parameter " << i;
            else
                EXPECT_EQ (value, expected[i]) << "parameter " << i;
        }
    }
};
}

TEST_F (Vst2State, ChunksAreTheBlockItself)
{
    EXPECT_NE (effect->flags & effFlagsProgramChunks, 0);
    const auto block = zavhost::stateBlock (zavhost::defaultStateText);
    EXPECT_EQ (chunk (false), block);
    EXPECT_EQ (chunk (true), block);

    // Going back to the defaults at the end of a pass keeps the program pass from succeeding on
    // values left by the bank pass.
    for (bool program : { false, true })
    {
        SCOPED_TRACE (program ? "program chunk" : "bank chunk");
        setChunk (zavhost::stateBlock (zavhost::otherStateText), program);
        expectParameters (zavhost::otherStateValues);
        setChunk (block, program);
        expectParameters (zavhost::defaultValues);
    }
}

TEST_F (Vst2State, BrokenChunksChangeNothing)
{
    const auto good = zavhost::stateBlock (zavhost::otherStateText);
    // Length 0 is an empty chunk, 8 keeps only "VC2!" and the length field, and 40 adds 32
    // characters of text, ending inside the Version value.
    for (size_t length : { (size_t) 0, (size_t) 8, (size_t) 40 })
    {
        setChunk (good.substr (0, length), false);
        expectParameters (zavhost::defaultValues);
    }
    setChunk (zavhost::vst2BankFraming (good), false);   // the VST 3 form is no VST 2 chunk
    expectParameters (zavhost::defaultValues);
}
