#pragma once

#include "dsp/QELEffect.h"

#include <atomic>

// The state of one channel of the equaliser section.
class CorvaneZAVFiltersChannel
{
public:
    // High-frequency attenuation shelf, written by setHiAtten.
    juce::IIRFilter hiAttenShelf;

    // High-frequency boost bell, written by setHi.
    juce::IIRFilter hiBoostPeak;

    // Input and feedback coefficients of the low-frequency boost one-pole
    // low-pass, written by setLo on the setting thread and read once per
    // block on the audio thread.
    std::atomic<double> loBoostIn { 0.1 };
    std::atomic<double> loBoostFeedback { 0.9 };

    // The one-pole's memory; only processing touches it.
    double loBoostState = 0.0;

    // Low-frequency attenuation shelf, written or deactivated by setLo.
    juce::IIRFilter loAttenShelf;
};

// One section of the program equaliser: a high attenuation shelf, a high boost
// bell (optionally run as a saturated parallel path), a low boost modelled on
// the passive network and added as a parallel low-pass path, and a low
// attenuation shelf.
class CorvaneZAVFilters : public QELEffect
{
public:
    CorvaneZAVFilters() = default;
    ~CorvaneZAVFilters() override;

    // Stores the rate and channel count and creates fresh channel states with
    // inactive filters. Designs nothing: the setters run afterwards.
    void prepareToPlay (double newSampleRate, int newNumChannels) override;

    // Deletes every channel state and the scratch space.
    void releaseResources() override;

    // Runs one channel in place. A channel index without state leaves the
    // samples untouched.
    void processSamples (float* samples, int numSamples, int channel) override;
    using QELEffect::processSamples;

    // Sizes the scratch buffers for blocks of up to maxBlockSize samples, so
    // that processing allocates nothing. A longer block grows them once.
    void reserve (int maxBlockSize);

    // Hi atten. freq. switch position (0, 1, 2) and attenuation amount (0..1).
    void setHiAtten (int selector, double amount);

    // Hi frequency index (0..6), boost (0..1) and Q control (0..1).
    void setHi (int frequencyIndex, double boost, double q);

    // Lo frequency switch (0, 1, 2), boost (0..1) and attenuation (0..1).
    void setLo (int selector, double boost, double atten);

    juce::OwnedArray<CorvaneZAVFiltersChannel> channels;

    // Gain of the low boost path, the same for every channel.
    std::atomic<double> loBoostGain { 0.0 };

    // While set, the high boost runs as a saturated parallel path.
    std::atomic<bool> saturateHiBoost { true };

private:
    // Corners are kept below Nyquist so that no design turns unstable.
    double limitedCorner (double frequency) const noexcept;

    juce::HeapBlock<float> hiScratch, loScratch;
    int scratchSize = 0;
};
