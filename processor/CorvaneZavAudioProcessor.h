#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/CorvaneZAVFilters.h"
#include "dsp/CorvaneZAVTransfo.h"
#include "dsp/QELHum.h"
#include "processor/Relaxed.h"

#include <cstdint>
#include <functional>

namespace CorvaneZAV
{
    // The settings of one equaliser section, as its setters take them.
    struct ChannelSettings
    {
        Relaxed<int> hiAttenFreq { 1 };   // 0, 1, 2: 10, 15, 20 kHz
        Relaxed<double> hiAtten { 0.0 };
        Relaxed<double> hiBoost { 0.0 };
        Relaxed<int> hiFreq { 3 };        // 0..6: 3, 4, 5, 6, 8, 10, 16 kHz
        Relaxed<double> hiQ { 0.5 };
        Relaxed<double> loBoost { 0.0 };
        Relaxed<int> loFreq { 1 };        // 0, 1, 2
        Relaxed<double> loAtten { 0.0 };
        Relaxed<double> padGain { 1.0 };  // linear gain ahead of the section
    };

    // One complete setting of the plug-in.
    struct ProgramSettings
    {
        ChannelSettings channelSettings[3];   // stereo, mid, side
        Relaxed<int> activeChannel { 0 };     // 0 stereo, 1 mid, 2 side
        Relaxed<bool> analog { true };
        Relaxed<bool> on { true };
        Relaxed<double> level { 7.65 };       // internal drive level, not a parameter
    };

    // The analog noise source: a 64-bit linear congruential generator of the
    // instance's own, answering 0 to 2^31 - 1 from its upper bits. It takes no
    // lock and is shared with no one, so instances stay independent and a
    // seeded instance is reproducible.
    struct NoiseGenerator
    {
        static constexpr int maxValue = 0x7fffffff;

        void seed (std::uint64_t newSeed) noexcept { state = newSeed; }

        int next() noexcept
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return (int) (state >> 33);
        }

        std::uint64_t state = 0x5a4156363130ull;
    };

    class CorvaneZavAudioProcessor : public juce::AudioProcessor
    {
    public:
        static constexpr int numParameters = 30;
        static constexpr int numFactoryPrograms = 11;

        // After a state restore, program selections within this many
        // milliseconds store the program number only.
        static constexpr juce::uint32 stateRestoreHoldOffMs = 500;

        CorvaneZavAudioProcessor();
        ~CorvaneZavAudioProcessor() override;

        //==============================================================================
        const juce::String getName() const override;

        void prepareToPlay (double sampleRate, int samplesPerBlock) override;
        void releaseResources() override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
        using juce::AudioProcessor::processBlock;

        // Channel names and pairing as hosts of the older interfaces ask for
        // them; the framework keeps these as deprecated virtual operations.
        const juce::String getInputChannelName (int channelIndex) const override;
        const juce::String getOutputChannelName (int channelIndex) const override;
        bool isInputChannelStereoPair (int index) const override;
        bool isOutputChannelStereoPair (int index) const override;
        bool silenceInProducesSilenceOut() const override;

        double getTailLengthSeconds() const override;
        bool acceptsMidi() const override;
        bool producesMidi() const override;

        juce::AudioProcessorEditor* createEditor() override;
        bool hasEditor() const override;

        //==============================================================================
        // The 30 parameters, through the framework's index-based operations.
        int getNumParameters() override;
        float getParameter (int index) override;
        void setParameter (int index, float newValue) override;
        const juce::String getParameterName (int index) override;
        const juce::String getParameterText (int index) override;
        float getParameterDefaultValue (int index) override;
        using juce::AudioProcessor::getParameterName;
        using juce::AudioProcessor::getParameterText;

        // The parameter's attribute name in the saved state; empty outside 0..29.
        juce::String getParameterShortName (int index) const;

        //==============================================================================
        int getNumPrograms() override;
        int getCurrentProgram() override;
        void setCurrentProgram (int index) override;
        const juce::String getProgramName (int index) override;
        void changeProgramName (int index, const juce::String& newName) override;

        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;

        //==============================================================================
        ProgramSettings currentSettings;
        juce::String programNames[numFactoryPrograms];
        ProgramSettings factoryPrograms[numFactoryPrograms];
        int currentProgram = 0;
        juce::uint32 lastStateRestoreTime = 0;

        CorvaneZAVFilters stereoSection, midSection, sideSection;
        CorvaneZAVTransfo transformer;
        QELHum hum;

        // The analog noise; tests seed it to make the output reproducible.
        NoiseGenerator noise;

        // The framework's millisecond counter, read at each state restore and
        // program selection; tests replace it to set the time.
        std::function<juce::uint32()> millisecondCounter { [] { return juce::Time::getMillisecondCounter(); } };

        // The Pad mapping from a parameter value to a linear gain.
        static double padGainForValue (float value) noexcept;

    private:
        void recomputeSection (int block, int group);
        void recomputeAllSections();
        void reserveScratch (int numSamples);
        void processEqualiser (juce::AudioBuffer<float>& buffer, int numInputs, int numSamples);

        // Mid and side signals of mid/side processing, sized in prepareToPlay.
        juce::AudioBuffer<float> midScratch, sideScratch;

        // Input channel count of the last prepare; -1 while unprepared or
        // released. Blocks that do not match it pass through unchanged.
        int preparedInputChannels = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneZavAudioProcessor)
    };
}
