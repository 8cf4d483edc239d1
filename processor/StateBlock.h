#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace CorvaneZAV
{
// The processor's saved state: an 8-byte header (the magic "VC2!" and the
// length L of the text, both little-endian 32-bit numbers), one XML element
// on one line holding every parameter under its short name, and a zero byte.
// Both directions go through the processor's parameter operations, so a block
// carries exactly what the parameters read and write.
namespace StateBlock
{
    // Little-endian this reads "VC2!".
    constexpr juce::uint32 magic = 0x21324356;

    // The element's tag and the version it records.
    extern const char* const tagName;
    extern const char* const versionText;

    // Names a parameter's attribute from its index.
    using ShortNameFunction = std::function<juce::String (int)>;

    // The text of one value: 20 significant digits in general notation
    // (fixed while the decimal exponent lies from -4 to 19, else d.ddd e+XX),
    // trailing zeros and a bare point removed, always with a full stop as
    // the decimal point whatever the process locale.
    juce::String formatValue (double value);

    // Replaces the content of destination with the block for the parameter
    // values in force.
    void write (juce::AudioProcessor& processor, const ShortNameFunction& shortName,
                juce::MemoryBlock& destination);

    // Reads a block and, when it passes every test, sets every parameter from
    // it (a missing attribute from the value in force). Returns whether it
    // was applied; a block that is not applied changes nothing.
    bool read (juce::AudioProcessor& processor, const ShortNameFunction& shortName,
               const void* data, int sizeInBytes);
}
}
