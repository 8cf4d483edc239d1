/*
 * Draws a slider as three layers stretched over the component, turning only the middle one. The
 * slider base class holds the value and handles dragging; paint reads the value and range afresh
 * each time and converts them into an angle between startAngle and endAngle.
 */
#include "editor/CorvaneKnob.h"

#include "CorvaneArtwork.h"

CorvaneKnob::CorvaneKnob (const juce::String& componentName)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
      knobBack (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneKnob_back_png,
                                                 CorvaneArtwork::resource_CorvaneKnob_back_pngSize)),
      knobMid (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneKnob_mid_png,
                                                CorvaneArtwork::resource_CorvaneKnob_mid_pngSize)),
      // 0.825 pi to either side of straight up: 297 degrees in all.
      startAngle ((float) (-0.825 * juce::MathConstants<double>::pi)),
      endAngle ((float) (0.825 * juce::MathConstants<double>::pi)),
      knobTop (juce::ImageCache::getFromMemory (CorvaneArtwork::resource_CorvaneKnob_top_png,
                                                CorvaneArtwork::resource_CorvaneKnob_top_pngSize))
{
    setName (componentName);
    // An interval of 0 makes the value continuous, with no snapping to steps.
    setRange (0.0, 1.0, 0.0);
}

CorvaneKnob::~CorvaneKnob()
{
    knobTop = {};
    knobMid = {};
    knobBack = {};
}

void CorvaneKnob::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    // Images are drawn with the current colour's opacity: keep it opaque.
    g.setColour (juce::Colours::black);
    // The whole picture is stretched to the component's size, so the proportions hold only if the
    // bounds match the picture's shape.
    g.drawImage (knobBack, 0, 0, w, h, 0, 0, knobBack.getWidth(), knobBack.getHeight(), false);

    // The plain linear proportion of the range, not the slider's skewed one.
    const double minimum = getMinimum();
    // The range must not be empty, since its length is the divisor. With the default range and
    // angles, 0.25 gives -0.4125 pi, or 74.25 degrees left of straight up.
    const double proportion = (getValue() - minimum) / (getMaximum() - minimum);
    const float span = endAngle - startAngle;
    const float angle = (float) ((double) startAngle + proportion * (double) span);

    {
        // The saved state ends with this block and takes the rotation with it; otherwise the cap
        // would turn too.
        juce::Graphics::ScopedSaveState turned (g);
        // The pivot is the component's centre, so the pointer picture must be centred on its axis
        // to turn without wobbling.
        g.addTransform (juce::AffineTransform::rotation (angle, (float) w * 0.5f, (float) h * 0.5f));
        g.drawImage (knobMid, 0, 0, w, h, 0, 0, knobMid.getWidth(), knobMid.getHeight(), false);
    }

    g.setColour (juce::Colours::black);
    g.drawImage (knobTop, 0, 0, w, h, 0, 0, knobTop.getWidth(), knobTop.getHeight(), false);
}

void CorvaneKnob::resized()
{
    // The base class works out its drag area here, so the call must stay in this override.
    juce::Slider::resized();
}
