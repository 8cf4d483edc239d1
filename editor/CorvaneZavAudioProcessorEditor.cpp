#include "editor/CorvaneZavAudioProcessorEditor.h"

#include "processor/CorvaneZavAudioProcessor.h"

CorvaneZavAudioProcessorEditor::CorvaneZavAudioProcessorEditor (CorvaneZAV::CorvaneZavAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
{
    setSize (300, 525);

    panel = std::make_unique<ZAVUI> (&processorToEdit);

    // Showing the panel starts its refresh; it sizes and places itself, at
    // the back of the editor.
    panel->setVisible (true);
    addChildComponent (panel.get(), 0);
}

CorvaneZavAudioProcessorEditor::~CorvaneZavAudioProcessorEditor()
{
    panel = nullptr;
}

void CorvaneZavAudioProcessorEditor::paint (juce::Graphics&)
{
    // The panel covers the whole editor.
}
