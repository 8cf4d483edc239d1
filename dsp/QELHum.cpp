/*
 * Synthesises a quiet 50 Hz square wave, shapes it with five filters and mixes it into the audio.
 * prepareToPlay must come first, since it builds the states that hold phase and filter memory
 * between blocks. Both processing forms go through renderHum, which overwrites the one shared
 * scratch buffer, so a rendered hum is valid only until the next render.
 */
#include "dsp/QELHum.h"

#include <cmath>

QELHum::~QELHum()
{
    QELChannelStates::clear (channels);
}

void QELHum::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    samplePeriod = 1.0 / newSampleRate;

    // The rebuild comes before the loop because it replaces every state: phases restart at 0, and
    // the new filters pass samples unchanged until they receive coefficients.
    QELChannelStates::rebuild (channels, newNumChannels);

    for (auto* state : channels)
    {
        state->highPass150.setCoefficients (QELDesign::makeHighPass (newSampleRate, 150.0));
        // The design takes a linear gain, so 10 dB is passed as about 3.16.
        state->peak200.setCoefficients (QELDesign::makePeak (newSampleRate, 200.0, 1.0,
                                                             (float) QELDesign::decibelsToGain (10.0)));
        state->peak600.setCoefficients (QELDesign::makePeak (newSampleRate, 600.0, 5.0,
                                                             (float) QELDesign::decibelsToGain (10.0)));
        state->peak1000.setCoefficients (QELDesign::makePeak (newSampleRate, 1000.0, 5.0,
                                                              (float) QELDesign::decibelsToGain (9.0)));
        state->peak1400.setCoefficients (QELDesign::makePeak (newSampleRate, 1400.0, 5.0,
                                                              (float) QELDesign::decibelsToGain (7.0)));
    }
}

void QELHum::releaseResources()
{
    QELChannelStates::clear (channels);
}

void QELHum::reserve (int maxBlockSize)
{
    // The buffer only grows, so shorter blocks reuse it without allocating.
    if (maxBlockSize > scratchSize)
    {
        // The new memory is not cleared, and old contents are lost; renderHum writes each sample
        // before the filters read it.
        scratch.allocate ((size_t) maxBlockSize, false);
        scratchSize = maxBlockSize;
    }
}

float* QELHum::renderHum (QELHumChannel& state, int numSamples)
{
    // This must precede fetching the pointer, because growing the buffer replaces its memory.
    reserve (numSamples);
    auto* hum = scratch.get();

    // The phase advances before each sample, so the first sample after a
    // prepare already uses the phase 50 / sampleRate.
    const double step = 50.0 * samplePeriod;
    for (int i = 0; i < numSamples; ++i)
    {
        state.phase = state.phase + step;
        // Keeps only the fraction, so the phase stays bounded over long runs. At 44100 Hz the step
        // is about 0.00113, and one cycle takes 882 samples.
        state.phase = state.phase - std::floor (state.phase);
        hum[i] = state.phase < 0.5 ? humLevel : -humLevel;
    }

    // The filters also run for an empty block, which settles their state
    // values within +-1e-8 to zero.
    state.highPass150.processSamples (hum, numSamples);
    // Each filter works in place on the previous one's output, so the peaks add up in decibels
    // where they overlap.
    state.peak200.processSamples (hum, numSamples);
    state.peak600.processSamples (hum, numSamples);
    state.peak1000.processSamples (hum, numSamples);
    state.peak1400.processSamples (hum, numSamples);
    return hum;
}

void QELHum::processSamples (float* samples, int numSamples, int channel)
{
    if (channel < 0 || channel >= channels.size() || numSamples < 0)
        return;

    // Only this channel's phase and filter memory advance, so each channel needs one call per
    // block to stay in step with the others.
    const auto* hum = renderHum (*channels.getUnchecked (channel), numSamples);
    juce::FloatVectorOperations::add (samples, hum, numSamples);
}

void QELHum::processSamples (float** channelData, int numSamples)
{
    // releaseResources leaves numChannels as it was, so the empty state list is what stops
    // processing here.
    if (channels.isEmpty() || numSamples < 0)
        return;

    const auto* hum = renderHum (*channels.getUnchecked (0), numSamples);

    // The hum is rendered once before this loop, so all the channels receive identical samples and
    // the phase advances by one block, not one per channel.
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::add (channelData[channel], hum, numSamples);
}
