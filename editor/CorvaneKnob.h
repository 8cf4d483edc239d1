#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob drawn from three stacked pictures: a fixed skirt, the body
    with its pointer, which turns with the value, and a fixed cap. The value,
    range, mouse handling and notifications are the framework slider's. */
class CorvaneKnob : public juce::Slider
{
public:
    explicit CorvaneKnob (const juce::String& componentName);
    ~CorvaneKnob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Image knobBack;
    juce::Image knobMid;
    /** Angles of the turning layer at the range's minimum and maximum, in
        radians, clockwise on screen from straight up. The owner may change
        them; they take effect at the next paint. */
    float startAngle;
    float endAngle;
    juce::Image knobTop;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneKnob)
};
