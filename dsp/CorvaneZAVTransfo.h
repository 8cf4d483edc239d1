#pragma once

#include "dsp/QELEffect.h"

// The transformer's level-dependent low shelf: a single-precision biquad in
// transposed direct form II whose output is set to zero when it lies within
// +-1e-8 (bounds included), stepped one sample at a time.
//
// The transformer rewrites these coefficients between samples on the audio
// thread, and no other thread ever touches this filter, so the coefficients
// and the state are plain members and a rewrite takes no lock. The arithmetic
// is the framework filter's single-sample step, operation for operation.
struct CorvaneZAVLevelShelf
{
    // Stores the five coefficients (b0, b1, b2, a1, a2, each divided by a0)
    // and marks the filter active. The state is left as it is.
    void setCoefficients (const float (&newCoefficients)[5]) noexcept
    {
        for (int k = 0; k < 5; ++k)
            coefficients[k] = newCoefficients[k];

        active = true;
    }

    // One sample through the biquad, without checking the active flag.
    float processSingleSampleRaw (float in) noexcept
    {
        auto out = coefficients[0] * in + s1;

        // The single-precision output is compared as a double; a NaN output
        // is neither below nor above the bounds and also becomes zero.
        if (! ((double) out < -1.0e-8 || (double) out > 1.0e-8))
            out = 0.0f;

        s1 = coefficients[1] * in - coefficients[3] * out + s2;
        s2 = coefficients[2] * in - coefficients[4] * out;
        return out;
    }

    float coefficients[5] = {};
    float s1 = 0.0f, s2 = 0.0f;
    bool active = false;
};

// Per-channel state of the transformer stage.
struct CorvaneZAVTransfoChannel
{
    // Designs this state's shelves and time constants for the sample rate.
    // Runs once on a new state, right after it is created.
    void init (double sampleRate);

    CorvaneZAVLevelShelf levelShelf;   // 18 Hz low shelf, depth set by the level
    double shelfCoeffs[5] = {};        // the quiet (-3 dB) shelf, used at mix 0
    double shelfDelta[5] = {};         // flat shelf minus quiet shelf, per coefficient
    double lastShelfMix = -1.0;        // mix whose coefficients levelShelf holds; -1: none yet
    double levelEnv = 0.0;             // 5 ms envelope of the input magnitude
    double levelEnvIn = 0.0;           // weight of the new magnitude in levelEnv
    double levelEnvKeep = 0.0;         // weight of the previous levelEnv
    juce::IIRFilter hfShelf;           // high shelf at 0.45 x sample rate
    double satEnv = 0.0;               // 5 ms envelope that sets the saturation scale
    double integrator = 0.0;           // leaky integrator of the saturation stage
    double gPrev = 0.0;                // previous saturated value, before the differentiator
    double integratorLeak = 0.0;       // the integrator keeps 1 - integratorLeak per sample
    double differentiatorLeak = 0.0;   // the differentiator subtracts (1 - leak) x gPrev
};

// The transformer of the analog mode, four stages in series on each channel:
// a low shelf at 18 Hz that cuts up to 3 dB while the signal is quiet and
// flattens as the level rises; an integrate-saturate-differentiate stage in
// double precision that leaves small signals alone and saturates large
// low-frequency content; a high shelf at 0.45 x sample rate of
// (sampleRate / 50000)^2 dB; and a fixed gain of +0.4 dB.
//
// It holds no scratch space; releaseResources is the base's and keeps the
// states until the next prepare.
class CorvaneZAVTransfo : public QELEffect
{
public:
    CorvaneZAVTransfo() = default;
    ~CorvaneZAVTransfo() override;

    void prepareToPlay (double newSampleRate, int newNumChannels) override;

    // One channel in place. A channel index without state, or a negative
    // number of samples, leaves the buffer untouched.
    void processSamples (float* samples, int numSamples, int channel) override;
    using QELEffect::processSamples;

    // +0.4 dB, the single-precision value of 10^(0.4 / 20).
    static constexpr float outputGain = 1.0471285581588745f;

    double samplePeriod = 1.0 / 44100.0;
    double envCoeff = 0.01;
    double k100 = 100.0 / 44100.0;
    double k500 = 500.0 / 44100.0;
    juce::OwnedArray<CorvaneZAVTransfoChannel> channels;
};
