/*
 * Shows a vertical slider as a lever with three positions. The base class turns mouse movement
 * into a value snapped to steps of 0.5, and paint maps that value to one of three lever pictures
 * drawn over a fixed base.
 */
#include "editor/CorvaneSwitch.h"

#include "CorvaneArtwork.h"

CorvaneSwitch::CorvaneSwitch (const juce::String& componentName)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
      switchBottom (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneSwitch_switchBottom_png,
                                                     CorvaneArtwork::resource_CorvaneSwitch_switchBottom_pngSize)),
      switchTop (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneSwitch_switchTop_png,
                                                  CorvaneArtwork::resource_CorvaneSwitch_switchTop_pngSize)),
      switchMid (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneSwitch_switchMid_png,
                                                  CorvaneArtwork::resource_CorvaneSwitch_switchMid_pngSize)),
      switchBase (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneSwitch_switchBase_png,
                                                   CorvaneArtwork::resource_CorvaneSwitch_switchBase_pngSize))
{
    setName (componentName);
    // Three positions: 0 (down), 0.5 (centre) and 1 (up).
    setRange (0.0, 1.0, 0.5);
}

CorvaneSwitch::~CorvaneSwitch()
{
    // Releases this switch's references to the pictures, which are reference-counted and may be
    // shared with other switches through the image cache.
    switchBase = {};
    switchMid = {};
    switchTop = {};
    switchBottom = {};
}

void CorvaneSwitch::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (juce::Colours::black);
    // The base goes first because the lever is painted over it; both are stretched to the full
    // component, so their pictures must line up when scaled alike.
    g.drawImage (switchBase, 0, 0, w, h, 0, 0, switchBase.getWidth(), switchBase.getHeight(), false);

    // The thresholds apply to the value itself, not to its proportion of the range.
    const double value = getValue();
    // The steps 0, 0.5 and 1 fall clearly into the three bands. Both comparisons are strict, so a
    // value exactly on a threshold shows the centred lever. The reference binds to a member image,
    // so no image object is copied.
    const juce::Image& lever = value < 1.0 / 3.0 ? switchBottom
                             : value > 2.0 / 3.0 ? switchTop
                                                 : switchMid;
    g.drawImage (lever, 0, 0, w, h, 0, 0, lever.getWidth(), lever.getHeight(), false);
}

void CorvaneSwitch::resized()
{
    // Lets the slider recompute the track area that it uses to turn mouse positions into values;
    // without this call it would not follow a change of size.
    juce::Slider::resized();
}
