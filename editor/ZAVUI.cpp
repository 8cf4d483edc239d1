#include "editor/ZAVUI.h"

#include "CorvaneArtwork.h"
#include "editor/VersionCheck.h"
#include "processor/CorvaneZavAudioProcessor.h"

#include <cmath>

namespace
{
juce::Image artwork (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// A picture that shows in every state of the button, scaled to fit its
// bounds with its proportions kept, with no overlay colour; the whole bounds
// take clicks.
void setPicture (juce::ImageButton& button, const juce::Image& picture)
{
    const juce::Colour none (0x00000000);
    button.setImages (false, true, true,
                      picture, 1.0f, none,
                      juce::Image(), 1.0f, none,
                      juce::Image(), 1.0f, none,
                      0.0f);
}

void setUpKnob (CorvaneKnob& knob, juce::Slider::Listener* listener, double interval, double doubleClickValue)
{
    knob.setRange (0.0, 1.0, interval);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob.addListener (listener);
    knob.setDoubleClickReturnValue (true, doubleClickValue);
}

void setUpSwitch (CorvaneSwitch& lever, juce::Slider::Listener* listener)
{
    lever.setRange (0.0, 1.0, 0.5);
    lever.setSliderStyle (juce::Slider::LinearVertical);
    lever.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    lever.addListener (listener);
}

template <typename ChildType, typename... Args>
ChildType* addChild (juce::Component& parent, std::unique_ptr<ChildType>& holder, Args&&... args)
{
    holder = std::make_unique<ChildType> (std::forward<Args> (args)...);
    parent.addAndMakeVisible (holder.get());
    return holder.get();
}
} // namespace

ZAVUI::ZAVUI (CorvaneZAV::CorvaneZavAudioProcessor* processorToEdit)
{
    setPicture (*addChild (*this, msBlockOverlay, "new button"),
                artwork (CorvaneArtwork::resource_ZAVUI_back_side_ms_block_png,
                         CorvaneArtwork::resource_ZAVUI_back_side_ms_block_pngSize));

    // Each knob's double-click value is the default of the parameter it edits.
    setUpKnob (*addChild (*this, hiAttenKnob, "hiAttenKnob"), this, 0.0, 0.0);
    setUpKnob (*addChild (*this, hiBoostKnob, "hiBoostKnob"), this, 0.0, 0.0);
    setUpKnob (*addChild (*this, hiQKnob, "hiQKnob"), this, 0.0, 0.5);
    setUpKnob (*addChild (*this, loBoostKnob, "loBoostKnob"), this, 0.0, 0.0);
    setUpKnob (*addChild (*this, loAttenKnob, "loAttenKnob"), this, 0.0, 0.0);

    setUpSwitch (*addChild (*this, hiAttenFreqSwitch, "hiAttenFreqSwitch"), this);
    setUpSwitch (*addChild (*this, loFreqSwitch, "loFreqSwitch"), this);

    setPicture (*addChild (*this, ledIndicator, "new button"),
                artwork (CorvaneArtwork::resource_ZAVUI_greenLed_png, CorvaneArtwork::resource_ZAVUI_greenLed_pngSize));

    addChild (*this, onButton);

    // The high-frequency selector takes seven positions over the upper half turn.
    const float quarterTurn = (float) (juce::MathConstants<double>::pi / 2.0);
    setUpKnob (*addChild (*this, hiFreqKnob, "hiFreqKnob"), this, 1.0 / 6.0, 0.5);
    hiFreqKnob->startAngle = -quarterTurn;
    hiFreqKnob->endAngle = quarterTurn;
    // The slider's own rotary parameters play no part in drawing or dragging
    // this knob; they name the same two directions, taken one turn on so that
    // both are positive as the framework requires.
    hiFreqKnob->setRotaryParameters (-quarterTurn + juce::MathConstants<float>::twoPi,
                                     quarterTurn + juce::MathConstants<float>::twoPi, true);

    setUpKnob (*addChild (*this, padKnob, "padKnob"), this, 0.0, 1.0);

    addChild (*this, analogButton);

    auto* label = addChild (*this, versionLabel, "new label", VersionCheck::productVersion);
    label->setFont (juce::Font (11.2f, juce::Font::plain));
    label->setJustificationType (juce::Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, juce::Colours::white);

    setUpSwitch (*addChild (*this, channelSwitch, "channelSwitch"), this);

    const juce::String accountPage = VersionCheck::accountPageUrl();
    auto* link = addChild (*this, newVersionLink, "New version available", juce::URL (accountPage));
    link->setTooltip (accountPage);
    link->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xccffffff));

    backImage = artwork (CorvaneArtwork::resource_ZAVUI_back_png, CorvaneArtwork::resource_ZAVUI_back_pngSize);
    backSideImage = artwork (CorvaneArtwork::resource_ZAVUI_back_side_png, CorvaneArtwork::resource_ZAVUI_back_side_pngSize);

    // Nothing is asked of the processor here: the first refresh sets the controls.
    processor = processorToEdit;

    newVersionLink->setVisible (false);

    startTimer (versionCheckTimerId, 1000);

    setSize (300, 525);

    onButton->addListener (this);
    analogButton->addListener (this);

    displayedChannel = 0;
    isOn = true;
}

ZAVUI::~ZAVUI()
{
    // Children go in creation order; each leaves the panel as it is deleted.
    msBlockOverlay = nullptr;
    hiAttenKnob = nullptr;
    hiBoostKnob = nullptr;
    hiQKnob = nullptr;
    loBoostKnob = nullptr;
    loAttenKnob = nullptr;
    hiAttenFreqSwitch = nullptr;
    loFreqSwitch = nullptr;
    ledIndicator = nullptr;
    onButton = nullptr;
    hiFreqKnob = nullptr;
    padKnob = nullptr;
    analogButton = nullptr;
    versionLabel = nullptr;
    channelSwitch = nullptr;
    newVersionLink = nullptr;

    backSideImage = {};
    backImage = {};
    // The MultiTimer base stops every timer of the panel.
}

void ZAVUI::visibilityChanged()
{
    // The refresh runs while the panel is visible; the version check's timer
    // is left alone.
    if (isVisible())
        startTimer (refreshTimerId, 80);
    else
        stopTimer (refreshTimerId);
}

void ZAVUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    const int halfWidth = proportionOfWidth (0.5f);
    const int height = proportionOfHeight (1.0f);
    g.drawImage (backImage, 0, 0, halfWidth, height, 0, 0, backImage.getWidth(), backImage.getHeight(), false);
    g.drawImage (backSideImage, 150, 0, halfWidth, height, 0, 0, backSideImage.getWidth(), backSideImage.getHeight(), false);
}

void ZAVUI::resized()
{
    msBlockOverlay->setBounds (155, 41, 140, 95);
    hiAttenKnob->setBounds (58, 63, 84, 84);
    hiBoostKnob->setBounds (7, 150, 84, 84);
    hiQKnob->setBounds (58, 236, 84, 84);
    loBoostKnob->setBounds (8, 320, 84, 84);
    loAttenKnob->setBounds (59, 407, 84, 84);
    hiAttenFreqSwitch->setBounds (18, 80, 40, 47);
    loFreqSwitch->setBounds (95, 340, 40, 47);
    ledIndicator->setBounds (22, 270, 17, 17);
    onButton->setBounds (1, 432, 60, 60);
    hiFreqKnob->setBounds (183, 181, 84, 84);
    padKnob->setBounds (183, 320, 84, 84);
    analogButton->setBounds (195, 432, 60, 60);
    versionLabel->setBounds (160, 32, 128, 12);
    channelSwitch->setBounds (205, 59, 40, 47);
    newVersionLink->setBounds (150, 504, 150, 21);
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int activeChannelParameter = 27;
constexpr int analogParameter = 28;
constexpr int onParameter = 29;
constexpr int parametersPerBlock = 9;

// The slider's position for a stored three-position setting; a value other
// than 0, 1 or 2 leaves the slider where it stands.
void setThreePosition (juce::Slider& slider, int position)
{
    switch (position)
    {
        case 2: slider.setValue (1.0, juce::dontSendNotification); break;
        case 1: slider.setValue (0.5, juce::dontSendNotification); break;
        case 0: slider.setValue (0.0, juce::dontSendNotification); break;
        default: break;
    }
}
} // namespace

float ZAVUI::applyKnobTaper (double v) noexcept
{
    return (float) juce::jmin (juce::jmax (2.125 * v - 1.125, 0.25 * v), v);
}

double ZAVUI::invertKnobTaper (double p) noexcept
{
    return juce::jmax (juce::jmin ((p + 1.125) / 2.125, 4.0 * p), p);
}

double ZAVUI::padKnobPosition (double padGain) noexcept
{
    const double dB = padGain > 0.0 ? juce::jmax (20.0 * std::log10 (padGain), -100.0) : -100.0;
    return dB / 20.0 + 1.0;
}

void ZAVUI::timerCallback (int timerID)
{
    if (timerID == versionCheckTimerId)
    {
        stopTimer (versionCheckTimerId); // the check runs once per opening
        versionCheck.start ([this] (const VersionCheck::Outcome& o) { o.applyTo (*newVersionLink); });
        return;
    }

    if (timerID != refreshTimerId)
        return;

    // A copy of the processor's settings, taken without a lock: a write that
    // lands during the copy shows for one period and the next refresh
    // replaces it. Every field is a relaxed atomic, so the copy is race-free.
    const CorvaneZAV::ProgramSettings settings = processor->currentSettings;

    // The processor keeps the Active channel at 0, 1 or 2, but a host or a
    // saved state can give it any value: below 0 shows the stereo block,
    // above 2 the side block, so that no control edits a parameter outside
    // its block.
    const int ch = juce::jlimit (0, 2, (int) settings.activeChannel);
    const auto& block = settings.channelSettings[ch];

    hiAttenKnob->setValue (block.hiAtten, juce::dontSendNotification);
    hiBoostKnob->setValue (invertKnobTaper (block.hiBoost), juce::dontSendNotification);
    hiQKnob->setValue (block.hiQ, juce::dontSendNotification);
    loBoostKnob->setValue (invertKnobTaper (block.loBoost), juce::dontSendNotification);
    loAttenKnob->setValue (invertKnobTaper (block.loAtten), juce::dontSendNotification);

    setThreePosition (*hiAttenFreqSwitch, block.hiAttenFreq);
    setThreePosition (*loFreqSwitch, block.loFreq);

    isOn = settings.on;
    onButton->setToggleState (isOn, juce::dontSendNotification);

    const bool twoInputs = processor->getTotalNumInputChannels() == 2;
    msBlockOverlay->setAlpha (twoInputs ? 1.0f : 0.0f);
    channelSwitch->setVisible (twoInputs);

    displayedChannel = ch;

    // The switch notifies later, from the message loop, once this refresh has
    // set isOn: a change of the Active channel made elsewhere is echoed to
    // the host and switches a unit that is off back on.
    channelSwitch->setValue ((float) ch * 0.5f, juce::sendNotificationAsync);

    hiFreqKnob->setValue ((float) block.hiFreq / 6.0f, juce::dontSendNotification);
    padKnob->setValue (padKnobPosition (block.padGain), juce::dontSendNotification);

    analogButton->setToggleState (settings.analog, juce::dontSendNotification);
}

void ZAVUI::buttonClicked (juce::Button* button)
{
    // Each click reads the processor's value, not the lamp, and flips it; the
    // lamp follows at the next refresh.
    int index = -1;

    if (button == onButton.get())
        index = onParameter;
    else if (button == analogButton.get())
        index = analogParameter;
    else
        return;

    const float current = processor->getParameter (index);
    processor->setParameterNotifyingHost (index, 1.0f - current);
}

void ZAVUI::sliderValueChanged (juce::Slider* slider)
{
    struct Control
    {
        juce::Slider* slider;
        int slot; // within the block; -1 for the Active channel
        bool tapered;
    };

    const Control controls[] = {
        { hiAttenKnob.get(),       1, false },
        { hiBoostKnob.get(),       2, true },
        { hiQKnob.get(),           4, false },
        { loBoostKnob.get(),       5, true },
        { loAttenKnob.get(),       7, true },
        { hiAttenFreqSwitch.get(), 0, false },
        { loFreqSwitch.get(),      6, false },
        { hiFreqKnob.get(),        3, false },
        { padKnob.get(),           8, false },
        { channelSwitch.get(),    -1, false },
    };

    for (const auto& control : controls)
    {
        if (slider != control.slider)
            continue;

        const int index = control.slot < 0 ? activeChannelParameter
                                            : parametersPerBlock * displayedChannel + control.slot;
        const double v = slider->getValue();

        processor->setParameterNotifyingHost (index, control.tapered ? applyKnobTaper (v) : (float) v);

        // A gesture on any control switches a unit that is off back on.
        if (! isOn)
            processor->setParameterNotifyingHost (onParameter, 1.0f);

        return;
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
