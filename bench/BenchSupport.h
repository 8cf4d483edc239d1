#pragma once

// Shared pieces of the benchmarks: the test signal, the timer, and the floor,
// a tight loop of exactly the arithmetic one clean channel owes per sample.
// Uses only the framework's audio basics, so both the in-process benchmark
// and the plug-in hosting benchmark include it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zavbench
{
// Programme-like material at about -12 dBFS: two low tones, a high one and
// white noise from a fixed generator. Channel 1 gets a different noise and
// phases, so that stereo, mid and side all carry signal.
inline void fillSignal (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        std::uint32_t noise = 0x12345678u + 0x9e3779b9u * (std::uint32_t) ch;
        const double phase = 0.7 * ch;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            noise = noise * 1664525u + 1013904223u;
            const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
            const double twoPiT = juce::MathConstants<double>::twoPi * t;
            out[i] = (float) (0.12 * std::sin (60.0 * twoPiT + phase)
                              + 0.08 * std::sin (220.0 * twoPiT + 2.0 * phase)
                              + 0.05 * std::sin (5100.0 * twoPiT)
                              + 0.03 * white);
        }
    }
}

// Best (smallest) wall time of `repeats` runs of body, in nanoseconds.
template <typename Body>
double bestNanoseconds (int repeats, Body&& body)
{
    double best = 1.0e300;
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        best = std::min (best, std::chrono::duration<double, std::nano> (end - start).count());
    }
    return best;
}

// Keeps the optimiser from discarding results.
inline double checksum (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); i += 61)
            sum += std::abs ((double) buffer.getSample (ch, i));
    return sum;
}

//==============================================================================
// The floor: per sample and channel, the drive, the pad, two single-precision
// biquads (the high shelf and the bell), the double-precision one-pole of the
// low boost with its gain, the third biquad (the low shelf) beside it, the sum
// and the reciprocal drive, fused into one loop with every value in a
// register. Nothing is copied, locked or rewritten; it is the least the clean
// chain's arithmetic can cost when the channels run one after the other.
struct FloorBiquad
{
    void set (const juce::IIRCoefficients& c) noexcept
    {
        for (int k = 0; k < 5; ++k)
            coefficients[k] = c.coefficients[k];
    }

    float coefficients[5] {};
};

struct FloorChannel
{
    FloorBiquad hiShelf, bell, loShelf;
    float s[6] {};
    double z = 0.0;
};

class Floor
{
public:
    void prepare (double sampleRate, int numChannels)
    {
        channels.assign ((size_t) numChannels, FloorChannel {});
        for (auto& c : channels)
        {
            c.hiShelf.set (juce::IIRCoefficients::makeHighShelf (sampleRate, 10000.0, 0.7, 0.5f));
            c.bell.set (juce::IIRCoefficients::makePeakFilter (sampleRate, 5000.0, 0.6, 2.0f));
            c.loShelf.set (juce::IIRCoefficients::makeLowShelf (sampleRate, 100.0, 0.7, 0.3f));
        }
        const double e = std::exp (-juce::MathConstants<double>::twoPi * 70.0 / sampleRate);
        loIn = 1.0 - e;
        loFeedback = e;
    }

    void process (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
    {
        for (int ch = 0; ch < (int) channels.size(); ++ch)
            processChannel (channels[(size_t) ch], buffer.getWritePointer (ch, start), numSamples);
    }

    // Two one-channel floors, this one on a and other on b, stepped in one
    // loop: the same arithmetic per channel, the two chains side by side.
    void processInterleavedWith (Floor& other, float* a, float* b, int n) noexcept
    {
        // Local copies, so that the states stay in registers.
        auto ca = channels[0];
        auto cb = other.channels[0];
        for (int i = 0; i < n; ++i)
        {
            a[i] = step (ca, a[i]);
            b[i] = other.step (cb, b[i]);
        }
        channels[0] = ca;
        other.channels[0] = cb;
    }

private:
    inline float step (FloorChannel& c, float sample) noexcept
    {
        const float* a = c.hiShelf.coefficients;
        const float* b = c.bell.coefficients;
        const float* d = c.loShelf.coefficients;
        const float in = sample * drive * pad;

        const float ya = a[0] * in + c.s[0];
        c.s[0] = a[1] * in - a[3] * ya + c.s[1];
        c.s[1] = a[2] * in - a[4] * ya;

        const float yb = b[0] * ya + c.s[2];
        c.s[2] = b[1] * ya - b[3] * yb + c.s[3];
        c.s[3] = b[2] * ya - b[4] * yb;

        c.z = loIn * (double) yb + loFeedback * c.z;
        const float l = (float) c.z * loGain;

        const float yd = d[0] * yb + c.s[4];
        c.s[4] = d[1] * yb - d[3] * yd + c.s[5];
        c.s[5] = d[2] * yb - d[4] * yd;

        return (yd + l) * reciprocal;
    }

    void processChannel (FloorChannel& c, float* x, int n) noexcept
    {
        const float* a = c.hiShelf.coefficients;
        const float* b = c.bell.coefficients;
        const float* d = c.loShelf.coefficients;
        float a1 = c.s[0], a2 = c.s[1], b1 = c.s[2], b2 = c.s[3], d1 = c.s[4], d2 = c.s[5];
        double z = c.z;

        for (int i = 0; i < n; ++i)
        {
            const float in = x[i] * drive * pad;

            const float ya = a[0] * in + a1;
            a1 = a[1] * in - a[3] * ya + a2;
            a2 = a[2] * in - a[4] * ya;

            const float yb = b[0] * ya + b1;
            b1 = b[1] * ya - b[3] * yb + b2;
            b2 = b[2] * ya - b[4] * yb;

            z = loIn * (double) yb + loFeedback * z;
            const float l = (float) z * loGain;

            const float yd = d[0] * yb + d1;
            d1 = d[1] * yb - d[3] * yd + d2;
            d2 = d[2] * yb - d[4] * yd;

            x[i] = (yd + l) * reciprocal;
        }

        c.s[0] = a1; c.s[1] = a2; c.s[2] = b1; c.s[3] = b2; c.s[4] = d1; c.s[5] = d2;
        c.z = z;
    }

    std::vector<FloorChannel> channels;
    double loIn = 0.01, loFeedback = 0.99;
    float drive = 7.65f, pad = 0.8f, loGain = 2.5f, reciprocal = (float) (1.0 / 7.65);
};

// Nanoseconds per sample per channel of running `process (buffer, start, n)`
// over the whole buffer in blocks of blockSize, best of `repeats` passes.
template <typename Process>
double nanosecondsPerSample (juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& input,
                             int blockSize, int repeats, Process&& process, double& sink)
{
    const int total = input.getNumSamples();
    const int numChannels = input.getNumChannels();
    double processing = 1.0e300;

    for (int r = 0; r < repeats; ++r)
    {
        work.makeCopyOf (input, true);
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < total; s += blockSize)
            process (work, s, std::min (blockSize, total - s));
        const auto end = std::chrono::steady_clock::now();
        processing = std::min (processing, std::chrono::duration<double, std::nano> (end - start).count());
        sink += checksum (work);
    }

    return processing / ((double) total * numChannels);
}
}
