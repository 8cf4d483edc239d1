#pragma once

#include <cmath>

// The stereo session that every host-level test plays: the same parameter
// writes and the same input, rendered once by the processor itself and once
// through each built plug-in format. The analog mode is on, so the outputs
// agree only if the noise and hum also come out the same.
namespace zavhost
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 4;
constexpr int numChannels = 2;

struct ParameterWrite
{
    int index;
    float value;
};

constexpr ParameterWrite parameterWrites[] = {
    { 2, 0.8f },    // Hi boost
    { 3, 0.25f },   // Hi frequency
    { 1, 0.3f },    // Hi attenuation
    { 5, 0.6f },    // Lo boost
    { 7, 0.2f },    // Lo attenuation
    { 8, 0.9f },    // Pad
};

// Sample i (counted from the start of the session) of channel ch.
inline float inputSample (int ch, int i)
{
    return 0.5f * (float) std::sin (0.021 * i * (ch + 1)) + 0.05f * (float) ((i % 23) - 11) / 11.0f;
}
}
