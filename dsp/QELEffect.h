#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The effect interface shared by the equaliser section, the transformer stage
// and the hum generator, together with the coefficient designs, the decibel
// conversion and the saturation curve that they have in common.
//
// Every effect keeps one state object per channel in a juce::OwnedArray and
// processes one channel buffer in place.
class QELEffect
{
public:
    QELEffect() = default;
    virtual ~QELEffect() = default;

    QELEffect (const QELEffect&) = delete;
    QELEffect& operator= (const QELEffect&) = delete;

    // Stores the sample rate and the number of channels to hold state for,
    // and rebuilds the per-channel state. The int is a channel count, never a
    // block size.
    virtual void prepareToPlay (double newSampleRate, int newNumChannels) = 0;

    // Frees what the effect holds for processing. Does nothing by default.
    virtual void releaseResources() {}

    // Processes numSamples samples of one channel in place with that
    // channel's state.
    virtual void processSamples (float* samples, int numSamples, int channel) = 0;

    // Runs the one-channel form for channel 0, 1, 2 ... while the index is
    // below numChannels (read anew before each pass).
    virtual void processSamples (float** channelData, int numSamples);

    double sampleRate = 44100.0;
    int numChannels = 1;
};

namespace QELDesign
{
    // High shelf with shelf slope S = slope and gain gainFactor above the corner.
    juce::IIRCoefficients makeHighShelfWithSlope (double sampleRate, double frequency,
                                                  double slope, float gainFactor) noexcept;

    // Low shelf with shelf slope S = slope and gain gainFactor below the corner.
    juce::IIRCoefficients makeLowShelfWithSlope (double sampleRate, double frequency,
                                                 double slope, float gainFactor) noexcept;

    // Bell at frequency with quality factor q and gain gainFactor at its centre.
    juce::IIRCoefficients makePeak (double sampleRate, double frequency,
                                    double q, float gainFactor) noexcept;

    // Second-order Butterworth high-pass (no frequency floor).
    juce::IIRCoefficients makeHighPass (double sampleRate, double frequency) noexcept;

    // 10^(0.05 dB) for dB above -100, else 0.
    double decibelsToGain (double dB) noexcept;

    // Saturation curve: -1 below -3, +1 above 3, else x (x^2 + 27) / (9 x^2 + 27),
    // in the precision of the caller. NaN stays NaN.
    template <typename T>
    inline T softClip (T x) noexcept
    {
        if (x < T (-3))
            return T (-1);
        if (x > T (3))
            return T (1);
        return (((x * x) + T (27)) * x) / (((x * T (9)) * x) + T (27));
    }
}

// Helpers for the per-channel state pattern: delete every state object, the
// last first, and release the array's storage; then append count new states.
namespace QELChannelStates
{
    template <typename State>
    void clear (juce::OwnedArray<State>& states)
    {
        for (int i = states.size(); --i >= 0;)
            states.remove (i, true);
        states.clear (true);
    }

    template <typename State>
    void rebuild (juce::OwnedArray<State>& states, int count)
    {
        clear (states);
        if (count > 0)
            states.ensureStorageAllocated (count);
        for (int i = 0; i < count; ++i)
            states.add (new State());
    }
}
