#include "dsp/CorvaneZAVTransfo.h"

#include <algorithm>
#include <cmath>

void CorvaneZAVTransfoChannel::init (double sampleRate)
{
    // The two ends of the level-dependent shelf: -3 dB below 18 Hz while the
    // signal is quiet, and the flat shelf (unity gain, but not a plain wire).
    const auto quiet = QELDesign::makeLowShelfWithSlope (sampleRate, 18.0, 1.0,
                                                         (float) QELDesign::decibelsToGain (-3.0));
    const auto flat = QELDesign::makeLowShelfWithSlope (sampleRate, 18.0, 1.0, 1.0f);

    for (int k = 0; k < 5; ++k)
    {
        shelfCoeffs[k] = quiet.coefficients[k];
        shelfDelta[k] = flat.coefficients[k] - quiet.coefficients[k]; // single-precision difference
    }

    lastShelfMix = -1.0;

    levelEnvIn = 1.0 - std::exp ((1.0 / sampleRate) / -0.005);
    levelEnvKeep = 1.0 - levelEnvIn;
    levelEnv = 0.0;

    const double ratio = sampleRate / 50000.0;
    const auto hfGain = (float) QELDesign::decibelsToGain (ratio * ratio);
    hfShelf.setCoefficients (QELDesign::makeHighShelfWithSlope (sampleRate, 0.45 * sampleRate, 0.1, hfGain));

    integrator = 0.0;
    gPrev = 0.0;
    integratorLeak = differentiatorLeak = 1.0 - std::exp ((-1.0 / sampleRate) / 0.0025);
}

CorvaneZAVTransfo::~CorvaneZAVTransfo()
{
    QELChannelStates::clear (channels);
}

void CorvaneZAVTransfo::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    samplePeriod = 1.0 / newSampleRate;
    envCoeff = 1.0 - std::exp (samplePeriod / -0.005);

    QELChannelStates::rebuild (channels, newNumChannels);
    for (auto* state : channels)
        state->init (newSampleRate);

    k100 = 100.0 / newSampleRate;
    k500 = 500.0 / newSampleRate;
}

void CorvaneZAVTransfo::processSamples (float* samples, int numSamples, int channel)
{
    if (channel < 0 || channel >= channels.size() || numSamples < 0)
        return;

    auto& state = *channels.getUnchecked (channel);

    if (numSamples > 0)
    {
        // Stage 1: the shelf's coefficient vector is interpolated between the
        // quiet and the flat shelf by the level, and rewritten whenever the
        // mix changes (nearly every sample, except in settled silence).
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            state.levelEnv = (double) std::abs (x) * state.levelEnvIn + state.levelEnv * state.levelEnvKeep;
            const double mix = QELDesign::softClip (5.0 * state.levelEnv);

            if (! (mix == state.lastShelfMix))
            {
                float coefficients[5];
                for (int k = 0; k < 5; ++k)
                    coefficients[k] = (float) (state.shelfDelta[k] * mix + state.shelfCoeffs[k]);

                state.levelShelf.setCoefficients (coefficients);
                state.lastShelfMix = mix;
            }

            samples[i] = state.levelShelf.processSingleSampleRaw (x);
        }

        // Stage 2: integrate, saturate the integral, differentiate. Small
        // signals come back unchanged; large low-frequency content, which the
        // integrator accumulates most, saturates first.
        const double rI = 1.0 - state.integratorLeak;
        const double rD = 1.0 - state.differentiatorLeak;
        const double e = envCoeff;
        const double eKeep = 1.0 - envCoeff;

        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            state.integrator = state.integrator * rI + x;
            state.satEnv = std::abs (state.integrator * k500 + x) * e + state.satEnv * eKeep;
            const double scale = k100 / std::max (state.satEnv, 0.001);
            const double u = state.integrator * scale;
            const double h = 0.4 * QELDesign::softClip (u);
            const double g = 1.4 * state.integrator - h / scale;
            samples[i] = (float) (g - state.gPrev * rD);
            state.gPrev = g;
        }
    }

    // Stages 3 and 4 run for every block, also an empty one.
    state.hfShelf.processSamples (samples, numSamples);
    juce::FloatVectorOperations::multiply (samples, outputGain, numSamples);
}
