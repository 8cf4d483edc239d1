#pragma once

#include "dsp/QELEffect.h"

// Per-channel state of the hum generator: the phase of the 50 Hz square wave
// and the filters that shape it, run in this order.
struct QELHumChannel
{
    double phase = 0.0;           // position in the 50 Hz cycle, 0 (inclusive) to 1 (exclusive)
    juce::IIRFilter highPass150;  // second-order high-pass at 150 Hz
    juce::IIRFilter peak200;      // 200 Hz, Q 1, +10 dB
    juce::IIRFilter peak600;      // 600 Hz, Q 5, +10 dB
    juce::IIRFilter peak1000;     // 1000 Hz, Q 5, +9 dB
    juce::IIRFilter peak1400;     // 1400 Hz, Q 5, +7 dB
};

// The faint mains hum of the analog mode: a 50 Hz square wave of +-3e-6
// through a 150 Hz high-pass and four resonant peaks, added to the samples in
// place. Deterministic: every channel starts at the same phase.
//
// The hum is built in a one-channel scratch buffer held by the generator.
// reserve() sizes it ahead of processing; a block longer than the reserved
// size grows it once. Once reserved for the longest block, processing
// allocates nothing.
class QELHum : public QELEffect
{
public:
    QELHum() = default;
    ~QELHum() override;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;

    // Deletes the per-channel states; numChannels and the scratch space stay.
    void releaseResources() override;

    // Adds this channel's hum to the buffer. A channel index without state,
    // or a negative number of samples, leaves the buffer untouched.
    void processSamples (float* samples, int numSamples, int channel) override;

    // Adds one hum, made from channel 0's state, to each of the first
    // numChannels buffers. The other channels' states are neither read nor
    // advanced. Does nothing while there is no state.
    void processSamples (float** channelData, int numSamples) override;

    // Sizes the scratch space for blocks of up to maxBlockSize samples.
    void reserve (int maxBlockSize);

    // The two levels of the square wave.
    static constexpr float humLevel = 3.0e-6f;

    juce::OwnedArray<QELHumChannel> channels;
    double samplePeriod = 1.0 / 44100.0;

private:
    // Generates and filters numSamples samples of hum with the given state
    // into the scratch space, and returns it.
    float* renderHum (QELHumChannel& state, int numSamples);

    juce::HeapBlock<float> scratch;
    int scratchSize = 0;
};
