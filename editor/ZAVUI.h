#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/CorvaneGreenButton.h"
#include "editor/CorvaneKnob.h"
#include "editor/CorvaneRedButton.h"
#include "editor/CorvaneSwitch.h"
#include "editor/VersionCheck.h"

#include <memory>

namespace CorvaneZAV
{
class CorvaneZavAudioProcessor;
}

/** The editor's one panel, 300 x 525 pixels: the face plate drawn from two
    background halves, with the knobs, lever switches, lamps, version label and
    new-version link placed at fixed pixel positions. It edits the processor's
    parameters and follows its settings on a timer. */
class ZAVUI : public juce::Component,
              public juce::MultiTimer,
              public juce::Button::Listener,
              public juce::Slider::Listener
{
public:
    explicit ZAVUI (CorvaneZAV::CorvaneZavAudioProcessor* processorToEdit);
    ~ZAVUI() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback (int timerID) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

    // The knob taper of Hi boost, Lo boost and Lo attenuation: the first 60 %
    // of the knob's travel covers the first 15 % of the parameter's range.
    static float applyKnobTaper (double knobPosition) noexcept;
    static double invertKnobTaper (double parameterValue) noexcept;

    // The Pad knob's position for a linear pad gain (-4 for no gain at all,
    // which the knob clamps to its minimum).
    static double padKnobPosition (double padGain) noexcept;

    enum TimerIds
    {
        refreshTimerId = 0,      // follows the processor while the panel is visible
        versionCheckTimerId = 5  // fires once, a second after construction
    };

    CorvaneZAV::CorvaneZavAudioProcessor* processor = nullptr; // not owned; outlives the panel
    juce::int32 displayedChannel = 0; // block shown and edited: 0 stereo, 1 mid, 2 side
    bool isOn = true;                 // the processor's On switch as last seen

    // The children, in drawing order from back to front.
    std::unique_ptr<juce::ImageButton> msBlockOverlay;
    std::unique_ptr<CorvaneKnob> hiAttenKnob;
    std::unique_ptr<CorvaneKnob> hiBoostKnob;
    std::unique_ptr<CorvaneKnob> hiQKnob;
    std::unique_ptr<CorvaneKnob> loBoostKnob;
    std::unique_ptr<CorvaneKnob> loAttenKnob;
    std::unique_ptr<CorvaneSwitch> hiAttenFreqSwitch;
    std::unique_ptr<CorvaneSwitch> loFreqSwitch;
    std::unique_ptr<juce::ImageButton> ledIndicator;
    std::unique_ptr<CorvaneGreenButton> onButton;
    std::unique_ptr<CorvaneKnob> hiFreqKnob;
    std::unique_ptr<CorvaneKnob> padKnob;
    std::unique_ptr<CorvaneRedButton> analogButton;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<CorvaneSwitch> channelSwitch;
    std::unique_ptr<juce::HyperlinkButton> newVersionLink;

    juce::Image backImage;     // left half of the face plate
    juce::Image backSideImage; // right half

    // The one version check of this panel; tests point it at their own server.
    VersionCheck versionCheck;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZAVUI)
};
