#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A push button drawn as an orange-red lamp: lit while its toggle state is on,
    dark while it is off, whatever the mouse does. A click does not change the
    toggle state; the owner sets it. */
class CorvaneRedButton : public juce::Button
{
public:
    CorvaneRedButton();
    ~CorvaneRedButton() override;

    void resized() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image buttonOff;
    juce::Image buttonOn;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneRedButton)
};
