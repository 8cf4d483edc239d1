// Drawing of the image knob, the lever switch and the lamp buttons, checked by
// their pixels. Most cases swap the artwork for plain synthetic pictures so
// that the geometry can be checked exactly; a few check the real artwork.

#include "editor/CorvaneGreenButton.h"
#include "editor/CorvaneKnob.h"
#include "editor/CorvaneRedButton.h"
#include "editor/CorvaneSwitch.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
}

juce::Image solid (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// A transparent picture with one opaque rectangle.
juce::Image withRect (int w, int h, juce::Rectangle<int> r, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (r, colour);
    return image;
}

float brightness (juce::Colour c) { return c.getFloatAlpha() * (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f; }

// The direction, in degrees clockwise from straight up, of the bright pixels
// on a circle of the given radius about the image's centre (their centroid
// by angle): where the knob's white pointer points.
double pointerAngleDegrees (const juce::Image& image, double radius)
{
    const double cx = image.getWidth() * 0.5, cy = image.getHeight() * 0.5;
    double sum = 0.0, weight = 0.0;

    for (double deg = -180.0; deg < 180.0; deg += 0.25)
    {
        const double a = deg * pi / 180.0;
        const auto px = (int) std::floor (cx + radius * std::sin (a));
        const auto py = (int) std::floor (cy - radius * std::cos (a));
        const float b = brightness (image.getPixelAt (px, py));

        if (b > 0.6f)
        {
            sum += deg * b;
            weight += b;
        }
    }

    return weight > 0.0 ? sum / weight : 999.0;
}

class EditorWidgets : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

// --- CorvaneKnob -----------------------------------------------------------

TEST_F (EditorWidgets, KnobDefaultsAndArtwork)
{
    CorvaneKnob knob ("knob");

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);
    EXPECT_EQ (knob.getInterval(), 0.0);
    EXPECT_EQ (knob.startAngle, -2.5918140411376953f);
    EXPECT_EQ (knob.endAngle, 2.5918140411376953f);

    for (const auto* image : { &knob.knobBack, &knob.knobMid, &knob.knobTop })
    {
        ASSERT_TRUE (image->isValid());
        EXPECT_EQ (image->getWidth(), 166);
        EXPECT_EQ (image->getHeight(), 166);
        EXPECT_TRUE (image->hasAlphaChannel());
    }

    // Two knobs share one decoded copy of each layer through the image cache.
    CorvaneKnob other ("other");
    EXPECT_EQ (other.knobMid.getPixelData(), knob.knobMid.getPixelData());
}

// Where the real artwork's white pointer lands at the minimum, middle and
// maximum of the range, with the default sweep and the upper half turn.
TEST_F (EditorWidgets, KnobPointerFollowsTheValue)
{
    struct Case { float start, end; double value, expectedDegrees; };
    const Case cases[] = {
        { -2.5918140411376953f, 2.5918140411376953f, 0.0, -148.5 },
        { -2.5918140411376953f, 2.5918140411376953f, 0.5, 0.0 },
        { -2.5918140411376953f, 2.5918140411376953f, 1.0, 148.5 },
        { -2.5918140411376953f, 2.5918140411376953f, 0.25, -74.25 },
        { (float) (-pi / 2), (float) (pi / 2), 0.0, -90.0 },
        { (float) (-pi / 2), (float) (pi / 2), 0.25, -45.0 },
        { (float) (-pi / 2), (float) (pi / 2), 0.5, 0.0 },
        { (float) (-pi / 2), (float) (pi / 2), 1.0, 90.0 },
    };

    for (const auto& c : cases)
    {
        CorvaneKnob knob ("knob");
        knob.setBounds (0, 0, 166, 166);
        knob.startAngle = c.start;
        knob.endAngle = c.end;
        knob.setValue (c.value, juce::dontSendNotification);

        const auto image = snapshot (knob);
        EXPECT_NEAR (pointerAngleDegrees (image, 60.0), c.expectedDegrees, 1.5)
            << "value " << c.value << ", sweep " << c.start << ".." << c.end;
    }
}

// The bottom and top layers never turn: with synthetic layers, everything but
// the middle layer's bar is the same at any value.
TEST_F (EditorWidgets, KnobTurnsOnlyTheMiddleLayer)
{
    auto render = [] (double value)
    {
        CorvaneKnob knob ("knob");
        knob.knobBack = withRect (166, 166, { 0, 0, 166, 40 }, juce::Colours::blue);    // a band along the top
        knob.knobMid = withRect (166, 166, { 78, 0, 10, 83 }, juce::Colours::red);      // a bar straight up
        knob.knobTop = withRect (166, 166, { 0, 126, 40, 40 }, juce::Colours::lime);    // a square lower left
        knob.setBounds (0, 0, 166, 166);
        knob.setValue (value, juce::dontSendNotification);
        return snapshot (knob);
    };

    const auto atMid = render (0.5);
    EXPECT_EQ (atMid.getPixelAt (83, 10), juce::Colours::red);   // unturned at the middle: bar over the band
    EXPECT_EQ (atMid.getPixelAt (83, 60), juce::Colours::red);
    EXPECT_EQ (atMid.getPixelAt (20, 10), juce::Colours::blue);
    EXPECT_EQ (atMid.getPixelAt (20, 146), juce::Colours::lime);
    EXPECT_EQ (atMid.getPixelAt (130, 120).getAlpha(), 0);

    for (double value : { 0.0, 1.0 })
    {
        const auto image = render (value);
        EXPECT_EQ (image.getPixelAt (83, 10), juce::Colours::blue) << value;  // the bar has moved off the top
        EXPECT_EQ (image.getPixelAt (20, 10), juce::Colours::blue) << value;
        EXPECT_EQ (image.getPixelAt (20, 146), juce::Colours::lime) << value; // the cap stays
    }

    // At the minimum the bar points to the lower left (-148.5 degrees), at the
    // maximum to the lower right; the lime square covers neither point.
    const double a = 148.5 * pi / 180.0;
    const int dx = (int) std::lround (60.0 * std::sin (a)), dy = (int) std::lround (-60.0 * std::cos (a));
    EXPECT_EQ (render (0.0).getPixelAt (83 - dx, 83 + dy), juce::Colours::red);
    EXPECT_EQ (render (1.0).getPixelAt (83 + dx, 83 + dy), juce::Colours::red);
}

// Bounds that are not square stretch every layer, and the middle layer turns
// about the centre of the bounds after the stretching.
TEST_F (EditorWidgets, KnobStretchesThenTurnsAboutTheCentre)
{
    CorvaneKnob knob ("knob");
    knob.knobBack = {};
    knob.knobTop = {};
    knob.knobMid = withRect (100, 100, { 45, 0, 10, 50 }, juce::Colours::red); // bar from the top to the centre
    knob.setBounds (0, 0, 200, 50);
    knob.startAngle = (float) (-pi / 2);
    knob.endAngle = (float) (pi / 2);

    knob.setValue (0.5, juce::dontSendNotification);
    auto image = snapshot (knob);
    EXPECT_EQ (image.getPixelAt (100, 5), juce::Colours::red);  // stretched: 20 wide, 25 high
    EXPECT_EQ (image.getPixelAt (100, 20), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (100, 40).getAlpha(), 0);

    // A quarter turn clockwise about (100, 25): the bar now runs from the
    // centre 25 pixels to the right, 20 pixels high.
    knob.setValue (1.0, juce::dontSendNotification);
    image = snapshot (knob);
    EXPECT_EQ (image.getPixelAt (110, 25), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (122, 17), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (100, 5).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (90, 25).getAlpha(), 0);
}

TEST_F (EditorWidgets, KnobWithoutAPictureLeavesOnlyThatLayerOut)
{
    CorvaneKnob knob ("knob");
    knob.setBounds (0, 0, 166, 166);
    knob.setValue (0.5, juce::dontSendNotification);

    const auto whole = snapshot (knob);
    EXPECT_GT (brightness (whole.getPixelAt (83, 20)), 0.9f);    // the white pointer

    knob.knobMid = {};
    const auto withoutMid = snapshot (knob);
    EXPECT_LT (brightness (withoutMid.getPixelAt (83, 20)), 0.5f); // pointer gone, skirt still there
    EXPECT_GT (withoutMid.getPixelAt (83, 20).getAlpha(), 200);
    EXPECT_EQ (withoutMid.getPixelAt (83, 83), whole.getPixelAt (83, 83)); // the cap covers the centre in both

    knob.knobBack = {};
    knob.knobTop = {};
    const auto nothing = snapshot (knob);
    for (int y = 0; y < 166; y += 5)
        for (int x = 0; x < 166; x += 5)
            ASSERT_EQ (nothing.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

// --- CorvaneSwitch ---------------------------------------------------------

TEST_F (EditorWidgets, SwitchDefaultsAndArtwork)
{
    CorvaneSwitch lever ("switch");

    EXPECT_EQ (lever.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (lever.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (lever.getMinimum(), 0.0);
    EXPECT_EQ (lever.getMaximum(), 1.0);
    EXPECT_EQ (lever.getInterval(), 0.5);

    lever.setValue (0.3, juce::dontSendNotification);
    EXPECT_EQ (lever.getValue(), 0.5);

    for (const auto* image : { &lever.switchBottom, &lever.switchTop, &lever.switchMid, &lever.switchBase })
    {
        ASSERT_TRUE (image->isValid());
        EXPECT_EQ (image->getWidth(), 80);
        EXPECT_EQ (image->getHeight(), 94);
        EXPECT_TRUE (image->hasAlphaChannel());
    }
}

// Synthetic pictures: the plate fills the left column, each lever marks its
// own spot. The plate shows in every position, one lever at a time.
TEST_F (EditorWidgets, SwitchShowsOneLeverOverThePlate)
{
    struct Case { double minimum, maximum, interval, value; juce::Point<int> expected; };
    const juce::Point<int> bottom { 40, 80 }, centre { 40, 47 }, top { 40, 10 };
    const Case cases[] = {
        { 0.0, 1.0, 0.5, 0.0, bottom },
        { 0.0, 1.0, 0.5, 0.5, centre },
        { 0.0, 1.0, 0.5, 1.0, top },
        { 0.0, 1.0, 0.0, 1.0 / 3.0, centre },   // the thresholds themselves show the centre lever
        { 0.0, 1.0, 0.0, 2.0 / 3.0, centre },
        { 0.0, 1.0, 0.0, 0.3333, bottom },
        { 0.0, 1.0, 0.0, 0.6667, top },
        { 0.0, 4.0, 0.0, 2.0, top },            // compared with the value, not its proportion
    };

    for (const auto& c : cases)
    {
        CorvaneSwitch lever ("switch");
        lever.switchBase = withRect (80, 94, { 0, 0, 10, 94 }, juce::Colours::blue);
        lever.switchBottom = withRect (80, 94, { 35, 75, 10, 10 }, juce::Colours::red);
        lever.switchMid = withRect (80, 94, { 35, 42, 10, 10 }, juce::Colours::red);
        lever.switchTop = withRect (80, 94, { 35, 5, 10, 10 }, juce::Colours::red);
        lever.setRange (c.minimum, c.maximum, c.interval);
        lever.setBounds (0, 0, 80, 94);
        lever.setValue (c.value, juce::dontSendNotification);

        const auto image = snapshot (lever);
        EXPECT_EQ (image.getPixelAt (5, 47), juce::Colours::blue) << c.value;
        for (auto spot : { bottom, centre, top })
            EXPECT_EQ (image.getPixelAt (spot.x, spot.y).getAlpha(), spot == c.expected ? 255 : 0)
                << "value " << c.value << " at " << spot.toString();
    }
}

// The real artwork at the panel's drawn size: the lever's ball sits at the
// top, in the middle (end-on) or at the bottom; the plate is always there.
TEST_F (EditorWidgets, SwitchArtworkShowsTheLeverWhereItPoints)
{
    CorvaneSwitch lever ("switch");
    lever.setBounds (0, 0, 80, 94);

    lever.setValue (1.0, juce::dontSendNotification);
    auto image = snapshot (lever);
    EXPECT_GT (image.getPixelAt (40, 12).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (40, 84).getAlpha(), 0);

    lever.setValue (0.0, juce::dontSendNotification);
    image = snapshot (lever);
    EXPECT_EQ (image.getPixelAt (40, 10).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (40, 82).getAlpha(), 200);

    lever.setValue (0.5, juce::dontSendNotification);
    image = snapshot (lever);
    EXPECT_EQ (image.getPixelAt (40, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (40, 84).getAlpha(), 0);
    EXPECT_GT (brightness (image.getPixelAt (38, 45)), 0.6f); // the end-on ball over the dark bushing

    lever.switchMid = {};
    image = snapshot (lever);
    EXPECT_LT (brightness (image.getPixelAt (40, 47)), 0.3f);  // only the plate's bushing
    EXPECT_GT (image.getPixelAt (40, 47).getAlpha(), 200);
}

// --- CorvaneGreenButton, CorvaneRedButton ----------------------------------

template <typename Lamp>
class LampButtons : public EditorWidgets
{
};

using LampTypes = ::testing::Types<CorvaneGreenButton, CorvaneRedButton>;
TYPED_TEST_SUITE (LampButtons, LampTypes);

namespace
{
template <typename Lamp>
juce::Image paintLamp (Lamp& lamp, bool over, bool down)
{
    juce::Image image (juce::Image::ARGB, lamp.getWidth(), lamp.getHeight(), true);
    juce::Graphics g (image);
    lamp.paintButton (g, over, down);
    return image;
}
} // namespace

TYPED_TEST (LampButtons, ArtworkIsLitOnlyWhenOn)
{
    TypeParam lamp;
    EXPECT_TRUE (lamp.getName().isEmpty());
    EXPECT_FALSE (lamp.getClickingTogglesState());

    for (const auto* image : { &lamp.buttonOff, &lamp.buttonOn })
    {
        ASSERT_TRUE (image->isValid());
        EXPECT_EQ (image->getWidth(), 120);
        EXPECT_EQ (image->getHeight(), 120);
        EXPECT_TRUE (image->hasAlphaChannel());
        EXPECT_EQ (image->getPixelAt (2, 2).getAlpha(), 0); // transparent corners
    }

    lamp.setSize (60, 60);
    const auto off = paintLamp (lamp, false, false);
    lamp.setToggleState (true, juce::dontSendNotification);
    const auto on = paintLamp (lamp, false, false);

    EXPECT_GT (on.getPixelAt (30, 30).getBrightness(), 0.6f);
    EXPECT_LT (off.getPixelAt (30, 30).getBrightness(), 0.35f);
}

// The toggle state alone picks the picture: hovering and pressing change
// nothing. The picture keeps its proportions, is centred and fills what it can.
TYPED_TEST (LampButtons, PictureFollowsTheToggleStateOnly)
{
    TypeParam lamp;
    lamp.buttonOff = solid (120, 120, juce::Colours::blue);
    lamp.buttonOn = solid (120, 120, juce::Colours::red);

    struct Case { int w, h; juce::Rectangle<int> picture; };
    const Case cases[] = {
        { 60, 60, { 0, 0, 60, 60 } },       // half size, filling the bounds
        { 60, 40, { 10, 0, 40, 40 } },      // 40 x 40 with 10-pixel margins left and right
        { 40, 60, { 0, 10, 40, 40 } },
        { 200, 200, { 0, 0, 200, 200 } },   // enlarged to fit
    };

    for (const auto& c : cases)
    {
        lamp.setSize (c.w, c.h);

        for (bool state : { false, true })
        {
            lamp.setToggleState (state, juce::dontSendNotification);
            const auto expected = state ? juce::Colours::red : juce::Colours::blue;

            for (int flags = 0; flags < 4; ++flags)
            {
                const auto image = paintLamp (lamp, (flags & 1) != 0, (flags & 2) != 0);

                // Exact inside and outside; the one-pixel rim of the picture
                // may be blended by the resampling.
                const auto inner = c.picture.reduced (1), outer = c.picture.expanded (1);

                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                    {
                        const auto pixel = image.getPixelAt (x, y);
                        const bool wrong = inner.contains (x, y) ? pixel != expected
                                         : ! outer.contains (x, y) && pixel.getAlpha() != 0;
                        if (wrong)
                            FAIL() << c.w << "x" << c.h << " state " << state << " flags " << flags
                                   << ": pixel " << x << "," << y << " is " << pixel.toDisplayString (true);
                    }
            }
        }
    }
}

TYPED_TEST (LampButtons, MissingPictureDrawsNothingForItsStateOnly)
{
    TypeParam lamp;
    lamp.setSize (60, 60);
    lamp.buttonOn = {};

    lamp.setToggleState (true, juce::dontSendNotification);
    const auto on = paintLamp (lamp, false, false);
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 60; x += 3)
            ASSERT_EQ (on.getPixelAt (x, y).getAlpha(), 0);

    lamp.setToggleState (false, juce::dontSendNotification);
    EXPECT_GT (paintLamp (lamp, false, false).getPixelAt (30, 30).getAlpha(), 200);
}

// A click reaches the listener but changes neither the toggle state nor the
// picture; the owner sets the state.
TYPED_TEST (LampButtons, ClickLeavesTheToggleStateAlone)
{
    struct Counter : juce::Button::Listener
    {
        int clicks = 0;
        void buttonClicked (juce::Button*) override { ++clicks; }
    } counter;

    TypeParam lamp;
    lamp.setSize (60, 60);
    lamp.addListener (&counter);

    lamp.triggerClick();
    ASSERT_TRUE (zavtest::runMessageLoopUntil ([&] { return counter.clicks == 1; }, 2000));
    EXPECT_FALSE (lamp.getToggleState());

    lamp.setToggleState (true, juce::dontSendNotification);
    lamp.triggerClick();
    ASSERT_TRUE (zavtest::runMessageLoopUntil ([&] { return counter.clicks == 2; }, 2000));
    EXPECT_TRUE (lamp.getToggleState());

    lamp.removeListener (&counter);
}
