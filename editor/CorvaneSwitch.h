#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A three-position lever switch: the mounting plate with the lever thrown
    down (value below 1/3), centred, or up (value above 2/3). The value and
    the mouse handling are the framework's vertical slider's. */
class CorvaneSwitch : public juce::Slider
{
public:
    explicit CorvaneSwitch (const juce::String& componentName);
    ~CorvaneSwitch() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Image switchBottom;
    juce::Image switchTop;
    juce::Image switchMid;
    juce::Image switchBase;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneSwitch)
};
