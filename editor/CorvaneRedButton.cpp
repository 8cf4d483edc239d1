/*
 * Fetches its two pictures from the framework's image cache at construction and delegates all
 * drawing to CorvaneLamp::paint, passing the current toggle state and size at each repaint.
 */
#include "editor/CorvaneRedButton.h"

#include "CorvaneArtwork.h"
#include "editor/CorvaneLamp.h"

CorvaneRedButton::CorvaneRedButton()
    : juce::Button (juce::String()),
      buttonOff (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneRedButton_redButtonOff_png,
                                                  CorvaneArtwork::resource_CorvaneRedButton_redButtonOff_pngSize)),
      buttonOn (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneRedButton_redButtonOn_png,
                                                 CorvaneArtwork::resource_CorvaneRedButton_redButtonOn_pngSize))
{
}

CorvaneRedButton::~CorvaneRedButton()
{
    // Assigning an empty image gives up this button's reference; the shared pixel data lives on
    // while anything else holds it.
    buttonOn = {};
    buttonOff = {};
}

void CorvaneRedButton::resized()
{
}

void CorvaneRedButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The mouse flags are ignored, so hovering or pressing alone does not alter the picture.
    CorvaneLamp::paint (g, buttonOff, buttonOn, getToggleState(), getWidth(), getHeight());
}
