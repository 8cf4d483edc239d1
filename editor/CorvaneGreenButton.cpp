/*
 * Loads the dark and lit pictures through the framework's image cache and hands both to
 * CorvaneLamp::paint, which chooses by toggle state and scales the result to the button.
 */
#include "editor/CorvaneGreenButton.h"

#include "CorvaneArtwork.h"
#include "editor/CorvaneLamp.h"

CorvaneGreenButton::CorvaneGreenButton()
    : juce::Button (juce::String()),
      buttonOff (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneGreenButton_greenButtonOff_png,
                                                  CorvaneArtwork::resource_CorvaneGreenButton_greenButtonOff_pngSize)),
      buttonOn (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneGreenButton_greenButtonOn_png,
                                                 CorvaneArtwork::resource_CorvaneGreenButton_greenButtonOn_pngSize))
{
}

CorvaneGreenButton::~CorvaneGreenButton()
{
    // Images are reference-counted: this drops the button's own references, not pixels that others
    // still share.
    buttonOn = {};
    buttonOff = {};
}

void CorvaneGreenButton::resized()
{
}

void CorvaneGreenButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The two mouse flags are left unnamed because the picture depends on the toggle state alone.
    CorvaneLamp::paint (g, buttonOff, buttonOn, getToggleState(), getWidth(), getHeight());
}
