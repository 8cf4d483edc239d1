/*
 * Picks one of two pictures by toggle state and draws it centred at the largest size that fits
 * without distortion.
 */
#include "editor/CorvaneLamp.h"

void CorvaneLamp::paint (juce::Graphics& g, const juce::Image& buttonOff, const juce::Image& buttonOn,
                         bool toggleState, int width, int height)
{
    g.setColour (juce::Colours::black);

    const juce::Image& picture = toggleState ? buttonOn : buttonOff;
    if (! picture.isValid())
        return;

    // A 100 x 50 picture in a 60 x 60 area is scaled by 0.6 to 60 x 30, leaving 15 units free
    // above and below.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid)
                         .getTransformToFit (picture.getBounds().toFloat(),
                                             juce::Rectangle<int> (0, 0, width, height).toFloat());
    g.drawImageTransformed (picture, fit, false);
}
