/*
 * Supplies the default multi-channel loop of the effects and turns musical settings into
 * second-order filter coefficients. The shelves and the bell share their first steps: the linear
 * gain becomes its square root A, and the frequency, floored at 2 Hz, becomes an angle w in
 * radians per sample. The high-pass and the decibel conversion use neither helper. The design
 * functions hold no state, so they can be called in any order, and a filter changes only when its
 * owner passes it the result.
 */
#include "dsp/QELEffect.h"

#include <cmath>

void QELEffect::processSamples (float** channelData, int numSamples)
{
    // channelData must hold at least numChannels valid pointers. The three-argument call is
    // virtual, so each channel reaches the derived effect's own processing.
    for (int channel = 0; channel < numChannels; ++channel)
        processSamples (channelData[channel], numSamples, channel);
}

namespace QELDesign
{
namespace
{
    // A = sqrt(gainFactor) taken in single precision; 0 when the root is not
    // greater than 0 (gain 0, negative or NaN).
    double shelfAmplitude (float gainFactor) noexcept
    {
        // The designs apply A once in the numerator and once in the denominator, so the full gain
        // is A * A: a gain of 4 gives A = 2.
        const float root = std::sqrt (gainFactor);
        return root > 0.0f ? (double) root : 0.0;
    }

    // No corner lies below 2 Hz.
    double flooredFrequency (double frequency) noexcept
    {
        return frequency < 2.0 ? 2.0 : frequency;
    }
}

juce::IIRCoefficients makeHighShelfWithSlope (double sampleRate, double frequency,
                                              double slope, float gainFactor) noexcept
{
    const double A = shelfAmplitude (gainFactor);
    const double w = juce::MathConstants<double>::twoPi * flooredFrequency (frequency) / sampleRate;
    const double c = std::cos (w);
    const double s = std::sin (w);
    // A slope above 0 and up to 1 keeps the root real for every A. At slope 1 the second term
    // vanishes and beta is s * sqrt (2A).
    const double beta = s * std::sqrt (2.0 * A + (A * A + 1.0) * (1.0 / slope - 1.0));

    // At 0 Hz both coefficient sums equal 4A(1 - c), so the gain is 1; at half the sample rate
    // they are 4A²(1 + c) and 4(1 + c), which gives A².
    const double b0 = A * ((A + 1.0) + (A - 1.0) * c + beta);
    const double b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
    const double b2 = A * ((A + 1.0) + (A - 1.0) * c - beta);
    const double a0 = (A + 1.0) - (A - 1.0) * c + beta;
    const double a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
    const double a2 = (A + 1.0) - (A - 1.0) * c - beta;

    // The framework's constructor normalises by a0: r = 1/a0, c_k = (float) (x_k * r).
    return juce::IIRCoefficients (b0, b1, b2, a0, a1, a2);
}

juce::IIRCoefficients makeLowShelfWithSlope (double sampleRate, double frequency,
                                             double slope, float gainFactor) noexcept
{
    const double A = shelfAmplitude (gainFactor);
    const double w = juce::MathConstants<double>::twoPi * flooredFrequency (frequency) / sampleRate;
    const double c = std::cos (w);
    const double s = std::sin (w);
    const double beta = s * std::sqrt (2.0 * A + (A * A + 1.0) * (1.0 / slope - 1.0));

    // Mirrors the high shelf by flipping the sign of the cosine terms: the gain is now A² at 0 Hz
    // and 1 at half the sample rate.
    const double b0 = A * ((A + 1.0) - (A - 1.0) * c + beta);
    const double b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
    const double b2 = A * ((A + 1.0) - (A - 1.0) * c - beta);
    const double a0 = (A + 1.0) + (A - 1.0) * c + beta;
    const double a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
    const double a2 = (A + 1.0) + (A - 1.0) * c - beta;

    return juce::IIRCoefficients (b0, b1, b2, a0, a1, a2);
}

juce::IIRCoefficients makePeak (double sampleRate, double frequency,
                                double q, float gainFactor) noexcept
{
    const double A = shelfAmplitude (gainFactor);
    const double w = juce::MathConstants<double>::twoPi * flooredFrequency (frequency) / sampleRate;
    // A larger q makes alpha smaller and the bell narrower; q must not be 0.
    const double alpha = 0.5 * std::sin (w) / q;
    const double k = -2.0 * std::cos (w);

    // At the centre the response is (alpha * A) / (alpha / A) = A², the requested gain. The
    // division by A requires a gain above 0.
    return juce::IIRCoefficients (1.0 + alpha * A, k, 1.0 - alpha * A,
                                  1.0 + alpha / A, k, 1.0 - alpha / A);
}

juce::IIRCoefficients makeHighPass (double sampleRate, double frequency) noexcept
{
    constexpr double sqrt2 = 1.4142135623730951;
    // The tangent has its pole at half the sample rate, so frequency must stay below that. At a
    // quarter of the rate n is 1, d is about 0.293 and the middle feedback term is 0.
    const double n = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    const double d = 1.0 / (1.0 + sqrt2 * n + n * n);

    return juce::IIRCoefficients (d, -2.0 * d, d, 1.0,
                                  2.0 * d * (n * n - 1.0),
                                  d * (1.0 - sqrt2 * n + n * n));
}

double decibelsToGain (double dB) noexcept
{
    // 20 dB gives 10 and -20 dB gives 0.1. Exactly -100 dB gives 0, as does NaN, because the
    // comparison is then false.
    return dB > -100.0 ? std::pow (10.0, dB * 0.05) : 0.0;
}
}
