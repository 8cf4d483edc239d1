#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A push button drawn as a green lamp: lit while its toggle state is on,
    dark while it is off, whatever the mouse does. A click does not change the
    toggle state; the owner sets it. */
class CorvaneGreenButton : public juce::Button
{
public:
    CorvaneGreenButton();
    ~CorvaneGreenButton() override;

    void resized() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image buttonOff;
    juce::Image buttonOn;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneGreenButton)
};
