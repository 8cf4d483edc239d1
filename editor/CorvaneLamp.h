#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace CorvaneLamp
{
    /** Draws a lamp button's picture for the given toggle state, scaled by one
        factor to fit the bounds and centred in them; a null picture draws
        nothing. Shared by the lamp button classes, which differ only in their
        pictures. */
    void paint (juce::Graphics& g, const juce::Image& buttonOff, const juce::Image& buttonOn,
                bool toggleState, int width, int height);
}
