// Writes the processor's own output for the host-level session as raw
// single-precision samples: block after block, channel 0 then channel 1.
#include "processor/CorvaneZavAudioProcessor.h"
#include "tests/host/HostScenario.h"

#include <cstdio>

// Plays the shared test session straight through the processor class and stores the result in the
// file named on the command line. Parameters are set first, then prepareToPlay runs, then the
// blocks are processed in place and gathered in memory, so the file is written once at the end.
// The tests read it back by position, so order and size are fixed: 4 blocks * 2 channels * 512
// samples * 4 bytes = 16384 bytes.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s output-file\n", argv[0]);
        return 2;
    }

    CorvaneZAV::CorvaneZavAudioProcessor processor;
    processor.setPlayConfigDetails (zavhost::numChannels, zavhost::numChannels,
                                    zavhost::sampleRate, zavhost::blockSize);

    for (const auto& write : zavhost::parameterWrites)
        processor.setParameter (write.index, write.value);

    processor.prepareToPlay (zavhost::sampleRate, zavhost::blockSize);

    juce::MemoryOutputStream out;
    juce::AudioBuffer<float> buffer (zavhost::numChannels, zavhost::blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < zavhost::numBlocks; ++block)
    {
        // The sample index runs on across blocks: sample 0 of block 1 is session sample 512.
        for (int ch = 0; ch < zavhost::numChannels; ++ch)
            for (int i = 0; i < zavhost::blockSize; ++i)
                buffer.setSample (ch, i, zavhost::inputSample (ch, block * zavhost::blockSize + i));

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < zavhost::numChannels; ++ch)
            out.write (buffer.getReadPointer (ch), sizeof (float) * (size_t) zavhost::blockSize);
    }

    // Exit code 1 means the file could not be written, 2 a wrong call.
    return juce::File (argv[1]).replaceWithData (out.getData(), out.getDataSize()) ? 0 : 1;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
