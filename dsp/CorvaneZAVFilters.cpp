#include "dsp/CorvaneZAVFilters.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Settings at or below this amount switch the low boost filter and the low
    // attenuation shelf out.
    constexpr double loSwitchThreshold = 0.0025;
}

CorvaneZAVFilters::~CorvaneZAVFilters()
{
    QELChannelStates::clear (channels);
}

void CorvaneZAVFilters::prepareToPlay (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    QELChannelStates::rebuild (channels, newNumChannels);
}

void CorvaneZAVFilters::releaseResources()
{
    QELChannelStates::clear (channels);
    hiScratch.free();
    loScratch.free();
    scratchSize = 0;
}

void CorvaneZAVFilters::reserve (int maxBlockSize)
{
    if (maxBlockSize <= scratchSize)
        return;

    hiScratch.allocate ((size_t) maxBlockSize, true);
    loScratch.allocate ((size_t) maxBlockSize, true);
    scratchSize = maxBlockSize;
}

double CorvaneZAVFilters::limitedCorner (double frequency) const noexcept
{
    return std::min (frequency, 0.49 * sampleRate);
}

void CorvaneZAVFilters::processSamples (float* samples, int numSamples, int channel)
{
    if (! juce::isPositiveAndBelow (channel, channels.size()) || numSamples < 0)
        return;

    auto& state = *channels.getUnchecked (channel);

    // Only a host that breaks its own maximum block size gets here.
    if (numSamples > scratchSize)
        reserve (numSamples);

    using FVO = juce::FloatVectorOperations;

    state.hiAttenShelf.processSamples (samples, numSamples);

    if (saturateHiBoost.load (relaxed))
    {
        // The boost alone (bell output minus its input) goes nine tenths
        // linearly and one tenth through the clip curve, shifted so that its
        // two sides saturate unevenly.
        auto* h = hiScratch.get();
        FVO::copy (h, samples, numSamples);
        state.hiBoostPeak.processSamples (h, numSamples);
        FVO::subtract (h, samples, numSamples);

        for (int i = 0; i < numSamples; ++i)
            h[i] = 0.9f * h[i] + 0.1f * (QELDesign::softClip (h[i] + 0.01f) - 0.01f);

        FVO::add (samples, h, numSamples);
    }
    else
    {
        state.hiBoostPeak.processSamples (samples, numSamples);
    }

    // Low boost: a double-precision one-pole low-pass of the signal so far,
    // scaled and added beside the low attenuation shelf.
    auto* l = loScratch.get();
    const double in = state.loBoostIn.load (relaxed);
    const double feedback = state.loBoostFeedback.load (relaxed);
    double z = state.loBoostState;

    for (int i = 0; i < numSamples; ++i)
    {
        z = in * (double) samples[i] + feedback * z;
        l[i] = (float) z;
    }

    // In silence the memory decays into the subnormal range, where the
    // feedback product rounds back to the same value and every later sample
    // costs a slow subnormal multiply. Such a memory rounds to zero in single
    // precision and is far below half an ulp of any non-zero input term, so
    // clearing it changes no output sample beyond the sign of a zero.
    if (std::fpclassify (z) == FP_SUBNORMAL)
        z = 0.0;

    state.loBoostState = z;

    FVO::multiply (l, (float) loBoostGain.load (relaxed), numSamples);
    state.loAttenShelf.processSamples (samples, numSamples);
    FVO::add (samples, l, numSamples);
}

void CorvaneZAVFilters::setHiAtten (int selector, double amount)
{
    double corner = 10000.0, fullCutDb = -15.0;

    if (selector == 2)
    {
        corner = 20000.0;
        fullCutDb = -5.0;
    }
    else if (selector == 1)
    {
        corner = 15000.0;
        fullCutDb = -12.0;
    }

    const auto gainFactor = (float) ((QELDesign::decibelsToGain (fullCutDb) - 1.0) * amount + 1.0);
    const auto coefficients = QELDesign::makeHighShelfWithSlope (sampleRate, limitedCorner (corner),
                                                                 0.5, gainFactor);

    for (int i = 0; i < channels.size(); ++i)
        channels.getUnchecked (i)->hiAttenShelf.setCoefficients (coefficients);
}

void CorvaneZAVFilters::setHi (int frequencyIndex, double boost, double q)
{
    static constexpr double frequencies[] { 3000.0, 4000.0, 5000.0, 6000.0, 8000.0, 10000.0, 16000.0 };

    const double f = juce::isPositiveAndBelow (frequencyIndex, (int) std::size (frequencies))
                         ? frequencies[frequencyIndex]
                         : frequencies[0];

    // The bell widens and its maximum falls as the frequency rises.
    const double x = 0.000025 * f;
    const double d = 1.0 / (x * x + 1.0);
    const double bellQ = (0.75 - 0.32 * q) / d;
    const double maxDb = 6.5 * (1.0 + 0.85 * d * (1.0 - q));

    const auto gainFactor = (float) ((QELDesign::decibelsToGain (maxDb) - 1.0) * boost + 1.0);
    const auto coefficients = QELDesign::makePeak (sampleRate, limitedCorner (f), bellQ, gainFactor);

    for (int i = 0; i < channels.size(); ++i)
        channels.getUnchecked (i)->hiBoostPeak.setCoefficients (coefficients);
}

void CorvaneZAVFilters::setLo (int selector, double boost, double atten)
{
    // Model of the passive low-frequency network.
    const double ra = 100000.0 * atten;
    const double rb = 10000.0 * boost;

    double ca = 6.6e-8, cb = 6.9e-7;

    if (selector == 2)
    {
        ca = 1.5e-8;
        cb = 2.2e-7;
    }
    else if (selector == 1)
    {
        ca = 3.3e-8;
        cb = 4.7e-7;
    }

    if (channels.isEmpty())
        return;

    // Boost corner: 1 / (2 pi Cb R) with R = Rb parallel 5 kilohm.
    const double fb = 1.0 / (twoPi * rb * cb) + 1.0 / (31415.926535897932 * cb);

    // Rb parallel 20 kilohm.
    const double rp = rb > 0.0 ? 1.0 / (1.0 / rb + 0.00005) : 0.0;

    const double g0 = 0.5 * QELDesign::decibelsToGain (28.0) * rp / (rp + 11000.0);
    const double newGain = atten > 0.0 ? g0 / (1.0 + 0.4 * atten) : g0;

    const bool shelfOn = atten > loSwitchThreshold;
    juce::IIRCoefficients shelf;

    if (shelfOn)
    {
        const double fa = (2.0 * atten + 2.0) / ((4000.0 + ra) * twoPi * ca);
        const auto shelfGain = (float) (6900.0 / (6900.0 + ra));
        shelf = QELDesign::makeLowShelfWithSlope (sampleRate, limitedCorner (fa), 0.45, shelfGain);
    }

    double in = 1.0, feedback = 0.0;

    if (boost > loSwitchThreshold)
    {
        const double e = std::exp (-twoPi * limitedCorner (fb) / sampleRate);
        in = 1.0 - e;
        feedback = 1.0 - in;
    }

    for (int i = 0; i < channels.size(); ++i)
    {
        auto& state = *channels.getUnchecked (i);

        if (shelfOn)
            state.loAttenShelf.setCoefficients (shelf);
        else
            state.loAttenShelf.makeInactive();

        state.loBoostIn.store (in, relaxed);
        state.loBoostFeedback.store (feedback, relaxed);
    }

    loBoostGain.store (newGain, relaxed);
}
