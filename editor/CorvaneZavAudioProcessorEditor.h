#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/ZAVUI.h"

#include <memory>

namespace CorvaneZAV
{
class CorvaneZavAudioProcessor;
}

/** The plug-in's window: a fixed 300 x 525 editor holding the one panel,
    which draws and does everything. */
class CorvaneZavAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit CorvaneZavAudioProcessorEditor (CorvaneZAV::CorvaneZavAudioProcessor& processorToEdit);
    ~CorvaneZavAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    std::unique_ptr<ZAVUI> panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneZavAudioProcessorEditor)
};
