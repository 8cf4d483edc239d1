// Structure, settings and painting of the editor's panel.

#include "editor/CorvaneZavAudioProcessorEditor.h"
#include "editor/ZAVUI.h"
#include "processor/CorvaneZavAudioProcessor.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

namespace
{
// Colours equal within a few steps per channel: the resampler may blend a
// trace of a neighbour into the pixels along an image's edge.
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 4)
{
    // The channels are widened to int before subtracting, so a difference can go negative without
    // wrapping. The limit is inclusive: with tolerance 4, 251 passes against 255 and 250 does not.
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true).toStdString()
                                         << " is not near " << expected.toDisplayString (true).toStdString();
}

// Gives each test a fresh processor and a panel built on it. Members are built in the order
// declared and destroyed in reverse, so the framework is up before the processor and the panel
// exist, and the panel goes before the processor it points to. Keep that order.
class EditorPanel : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneZAV::CorvaneZavAudioProcessor processor;
    ZAVUI panel { &processor };
};

} // namespace

TEST_F (EditorPanel, ChildrenInDrawingOrderAtTheirBounds)
{
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 525);
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (0, 0));

    // The rows run from back to front, because a row's index is also compared with the child's
    // index in the panel. Moving a row therefore means a different drawing order, not just a
    // different listing.
    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    const Row rows[] = {
        { panel.msBlockOverlay.get(),    { 155, 41, 140, 95 } },
        { panel.hiAttenKnob.get(),       { 58, 63, 84, 84 } },
        { panel.hiBoostKnob.get(),       { 7, 150, 84, 84 } },
        { panel.hiQKnob.get(),           { 58, 236, 84, 84 } },
        { panel.loBoostKnob.get(),       { 8, 320, 84, 84 } },
        { panel.loAttenKnob.get(),       { 59, 407, 84, 84 } },
        { panel.hiAttenFreqSwitch.get(), { 18, 80, 40, 47 } },
        { panel.loFreqSwitch.get(),      { 95, 340, 40, 47 } },
        { panel.ledIndicator.get(),      { 22, 270, 17, 17 } },
        { panel.onButton.get(),          { 1, 432, 60, 60 } },
        { panel.hiFreqKnob.get(),        { 183, 181, 84, 84 } },
        { panel.padKnob.get(),           { 183, 320, 84, 84 } },
        { panel.analogButton.get(),      { 195, 432, 60, 60 } },
        { panel.versionLabel.get(),      { 160, 32, 128, 12 } },
        { panel.channelSwitch.get(),     { 205, 59, 40, 47 } },
        { panel.newVersionLink.get(),    { 150, 504, 150, 21 } },
    };

    // Stops the test before the loop asks for children by index. The count, the loop bound, the
    // number of rows and the index of the hidden child below all have to change together when a
    // child is added.
    ASSERT_EQ (panel.getNumChildComponents(), 16);

    for (int i = 0; i < 16; ++i)
    {
        // A null child ends the test here, since the lines below dereference it.
        ASSERT_NE (rows[i].child, nullptr) << i;
        EXPECT_EQ (panel.getChildComponent (i), rows[i].child) << "child " << i;
        EXPECT_EQ (rows[i].child->getBounds(), rows[i].bounds) << "child " << i;
        // This reads the child's own visibility flag, so it works although the panel is on no
        // window. The link in the last row, index 15, is the one child that starts hidden.
        EXPECT_EQ (rows[i].child->isVisible(), i != 15) << "child " << i;
    }

    EXPECT_EQ (panel.displayedChannel, 0);
    EXPECT_TRUE (panel.isOn);
    EXPECT_EQ (panel.processor, &processor);

    // The panel keeps the framework's defaults.
    EXPECT_TRUE (panel.getName().isEmpty());
    EXPECT_FALSE (panel.isOpaque());
    EXPECT_FALSE (panel.getWantsKeyboardFocus());
    EXPECT_EQ (panel.getAlpha(), 1.0f);

    // Placement does not depend on the panel's size.
    panel.setSize (400, 600);
    EXPECT_EQ (panel.channelSwitch->getBounds(), juce::Rectangle<int> (205, 59, 40, 47));
}

TEST_F (EditorPanel, KnobRangesStepsAndDoubleClickValues)
{
    // An interval of 0 makes a slider continuous, so a single knob in this table moves in steps.
    struct Row { CorvaneKnob* knob; double interval, doubleClickValue; };
    const Row rows[] = {
        { panel.hiAttenKnob.get(), 0.0, 0.0 },
        { panel.hiBoostKnob.get(), 0.0, 0.0 },
        { panel.hiQKnob.get(), 0.0, 0.5 },
        { panel.loBoostKnob.get(), 0.0, 0.0 },
        { panel.loAttenKnob.get(), 0.0, 0.0 },
        { panel.hiFreqKnob.get(), 0.16666666666666666, 0.5 },
        { panel.padKnob.get(), 0.0, 1.0 },
    };

    for (const auto& row : rows)
    {
        const auto& knob = *row.knob;
        SCOPED_TRACE (knob.getName().toStdString());
        EXPECT_EQ (knob.getMinimum(), 0.0);
        EXPECT_EQ (knob.getMaximum(), 1.0);
        EXPECT_EQ (knob.getInterval(), row.interval);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
        EXPECT_EQ (knob.getDoubleClickReturnValue(), row.doubleClickValue);
        EXPECT_EQ (knob.getValue(), 0.0); // nothing set until the first refresh

        const bool isHiFreq = row.knob == panel.hiFreqKnob.get();
        // The angles are compared exactly, so these literals must be the very floats the knob
        // stores. They are a quarter turn, 90 degrees, to either side of straight up for the Hi
        // frequency knob, and 148.5 degrees for the others.
        EXPECT_EQ (knob.startAngle, isHiFreq ? -1.5707963705062866f : -2.5918140411376953f);
        EXPECT_EQ (knob.endAngle, isHiFreq ? 1.5707963705062866f : 2.5918140411376953f);
    }

    // The rotary parameters name the same directions as the knob's own angles.
    const auto rotary = panel.hiFreqKnob->getRotaryParameters();
    // The slider may hold its angles with a whole turn added, and the remainder folds them back to
    // between minus and plus half a turn. For example 4.712389 - 6.283185 gives -1.570796.
    EXPECT_NEAR (std::remainder (rotary.startAngleRadians, juce::MathConstants<float>::twoPi), -1.5707964f, 1e-5f);
    EXPECT_NEAR (std::remainder (rotary.endAngleRadians, juce::MathConstants<float>::twoPi), 1.5707964f, 1e-5f);
    EXPECT_TRUE (rotary.stopAtEnd);

    // Continuous knobs take any value; the Hi frequency knob only the seven
    // multiples of 1/6, its double-click value being the fourth.
    panel.hiQKnob->setValue (0.3, juce::dontSendNotification);
    // 0.3 is not a multiple of 1/6, so a stepped knob would have moved it to 2/6.
    EXPECT_EQ (panel.hiQKnob->getValue(), 0.3);

    struct Snap { double in, out; };
    // Inputs go to the nearest step. The first boundary is 1/12, about 0.0833, so 0.08 falls to 0
    // and 0.09 rises to 1/6. Likewise 0.55 is 3.3 steps and gives 3/6, while 0.92 is 5.52 steps
    // and gives 1.
    const Snap snaps[] = { { 0.0, 0.0 }, { 0.08, 0.0 }, { 0.09, 1.0 / 6.0 }, { 0.3, 2.0 / 6.0 },
                           { 0.5, 0.5 }, { 0.55, 0.5 }, { 0.6, 4.0 / 6.0 }, { 0.92, 1.0 }, { 1.0, 1.0 } };
    for (const auto& s : snaps)
    {
        panel.hiFreqKnob->setValue (s.in, juce::dontSendNotification);
        // Compares within a few units in the last place, because a multiple of the rounded
        // interval need not equal the quotient written in the table bit for bit.
        EXPECT_DOUBLE_EQ (panel.hiFreqKnob->getValue(), s.out) << s.in;
    }
    // Three steps of the rounded literal come to exactly 0.5, so snapping leaves the knob's
    // double-click value where it is.
    EXPECT_EQ (3 * 0.16666666666666666, 0.5);
}

TEST_F (EditorPanel, SwitchesLampsLabelAndLink)
{
    for (auto* lever : { panel.hiAttenFreqSwitch.get(), panel.loFreqSwitch.get(), panel.channelSwitch.get() })
    {
        SCOPED_TRACE (lever->getName().toStdString());
        EXPECT_EQ (lever->getMinimum(), 0.0);
        EXPECT_EQ (lever->getMaximum(), 1.0);
        // Half steps over 0 to 1 leave three positions: 0, 0.5 and 1.
        EXPECT_EQ (lever->getInterval(), 0.5);
        EXPECT_EQ (lever->getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ (lever->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_FALSE (lever->isDoubleClickReturnEnabled());
    }

    for (auto* button : { panel.msBlockOverlay.get(), panel.ledIndicator.get() })
    {
        EXPECT_EQ (button->getName(), "new button");
        // Validity comes first because the next checks compare pixel data pointers, and two empty
        // images would match there as well. Equal pointers mean one shared picture, not two that
        // look alike.
        EXPECT_TRUE (button->getNormalImage().isValid());
        // No over or down picture of its own: the normal one shows in every state.
        EXPECT_EQ (button->getOverImage().getPixelData(), button->getNormalImage().getPixelData());
        EXPECT_EQ (button->getDownImage().getPixelData(), button->getNormalImage().getPixelData());
        // The whole bounds take clicks, transparent pixels included.
        EXPECT_EQ (button->getComponentAt (1, 1), button);
    }
    // Twice the 140 x 95 bounds of the overlay; the lamp's 34 x 34 picture is likewise twice its
    // 17 x 17 bounds.
    EXPECT_EQ (panel.msBlockOverlay->getNormalImage().getBounds(), juce::Rectangle<int> (0, 0, 280, 190));
    EXPECT_EQ (panel.ledIndicator->getNormalImage().getBounds(), juce::Rectangle<int> (0, 0, 34, 34));
    EXPECT_EQ (panel.msBlockOverlay->getAlpha(), 1.0f);

    // Both lamps start unlit although the panel's isOn starts true: a newly built panel has not
    // yet carried its state over to the buttons.
    EXPECT_FALSE (panel.onButton->getToggleState());
    EXPECT_FALSE (panel.analogButton->getToggleState());
    EXPECT_FALSE (panel.onButton->getClickingTogglesState());

    const auto& label = *panel.versionLabel;
    EXPECT_EQ (label.getName(), "new label");
    EXPECT_EQ (label.getText(), "1.0.2");
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.2f);
    EXPECT_EQ (label.getFont().getStyleFlags(), juce::Font::plain);
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_FALSE (label.isEditableOnSingleClick());
    EXPECT_FALSE (label.isEditableOnDoubleClick());

    auto& link = *panel.newVersionLink;
    EXPECT_EQ (link.getButtonText(), "New version available");
    // Checks just the end of the address, so the part before it can change without touching this
    // test.
    EXPECT_TRUE (link.getURL().toString (false).endsWith ("/account/"));
    EXPECT_EQ (link.getTooltip(), link.getURL().toString (false));
    // The leading cc is the alpha, 204 of 255, which makes the text white at 80 percent.
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xccffffff));
}

// A click anywhere on the channel switch reaches the switch, drawn over the
// selector plate; the version label overlaps the plate's top edge.
TEST_F (EditorPanel, ChannelSwitchSitsOverTheSelectorPlate)
{
    panel.setVisible (true); // hit-testing looks at visible components only
    const auto plate = panel.msBlockOverlay->getBounds();
    EXPECT_TRUE (plate.contains (panel.channelSwitch->getBounds()));
    // The label covers rows 32 to 43 and the plate starts at row 41, so they share three rows and
    // the label sticks out above.
    EXPECT_TRUE (plate.intersects (panel.versionLabel->getBounds()));
    EXPECT_FALSE (plate.contains (panel.versionLabel->getBounds()));

    const auto centre = panel.channelSwitch->getBounds().getCentre();
    // The point (225, 82) lies inside both the plate and the switch, so the answer depends on
    // which of them is in front.
    EXPECT_EQ (panel.getComponentAt (centre), panel.channelSwitch.get());
    // The point (160, 131) is below the switch, which ends at row 106, so the plate gets it.
    EXPECT_EQ (panel.getComponentAt (plate.getX() + 5, plate.getBottom() - 5), panel.msBlockOverlay.get());
}

// The two halves of the background map onto the two halves of the panel;
// without them the controls stand on white.
TEST_F (EditorPanel, PaintsTheTwoBackgroundHalves)
{
    // Each picture is 300 x 1050 and lands on a 150 x 525 half, so painting has to scale it by
    // half. One flat colour per picture shows which of them reached a pixel.
    panel.backImage = juce::Image (juce::Image::RGB, 300, 1050, false);
    panel.backImage.clear (panel.backImage.getBounds(), juce::Colours::red);
    panel.backSideImage = juce::Image (juce::Image::RGB, 300, 1050, false);
    panel.backSideImage.clear (panel.backSideImage.getBounds(), juce::Colours::blue);

    // Only the panel's own painting: no children.
    juce::Image image (juce::Image::ARGB, 300, 525, true);
    {
        // The inner scope ends the drawing context before any pixel is read.
        juce::Graphics g (image);
        panel.paint (g);
    }
    for (int y : { 0, 100, 524 })
    {
        // Columns 149 and 150 are the two sides of the seam, where blending is likeliest; hence
        // the tolerant comparison.
        for (int x : { 0, 75, 149 })
            EXPECT_TRUE (near (image.getPixelAt (x, y), juce::Colours::red)) << x << "," << y;
        for (int x : { 150, 225, 299 })
            EXPECT_TRUE (near (image.getPixelAt (x, y), juce::Colours::blue)) << x << "," << y;
    }

    panel.backImage = {};
    panel.backSideImage = {};
    // Unlike the direct paint call above, a snapshot includes the children, so the three points
    // read below are ones that no child's bounds cover.
    const auto bare = panel.createComponentSnapshot (panel.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (bare.getPixelAt (150, 5), juce::Colours::white);
    EXPECT_EQ (bare.getPixelAt (5, 5), juce::Colours::white);
    EXPECT_EQ (bare.getPixelAt (100, 400), juce::Colours::white);
}

TEST_F (EditorPanel, ArtworkHasItsPixelSizes)
{
    EXPECT_EQ (panel.backImage.getBounds(), juce::Rectangle<int> (0, 0, 300, 1050));
    EXPECT_EQ (panel.backSideImage.getBounds(), juce::Rectangle<int> (0, 0, 300, 1050));
}

// The processor's editor: one panel, filling it, at the back.
TEST_F (EditorPanel, EditorHoldsThePanel)
{
    EXPECT_TRUE (processor.hasEditor());

    // The caller owns the editor it gets, while the processor just remembers which one is active.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* ours = dynamic_cast<CorvaneZavAudioProcessorEditor*> (editor.get());
    ASSERT_NE (ours, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());
    EXPECT_EQ (&ours->processor, &processor);

    EXPECT_EQ (editor->getWidth(), 300);
    EXPECT_EQ (editor->getHeight(), 525);
    EXPECT_FALSE (editor->isResizable());
    ASSERT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_EQ (editor->getChildComponent (0), ours->panel.get());
    EXPECT_EQ (ours->panel->getBounds(), juce::Rectangle<int> (0, 0, 300, 525));
    EXPECT_TRUE (ours->panel->isVisible());
    EXPECT_EQ (ours->panel->processor, &processor);

    // A second request returns the living editor; a new one comes after it is gone.
    EXPECT_EQ (processor.createEditorIfNeeded(), editor.get());
    // The old editor must be gone before the next request. Otherwise the request would return the
    // same pointer, and resetting the owner to it would delete the editor and keep a dangling
    // pointer.
    editor = nullptr;
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    editor.reset (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    EXPECT_TRUE (processor.hasEditor());
}

// The whole editor at a fixed setting, against the committed reference
// picture tests/golden/editor.png (shown in the README).
TEST_F (EditorPanel, LooksLikeTheReferencePicture)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    // This is the editor's own panel, not the fixture's. Casting to a reference throws on a wrong
    // type, where a pointer cast would give null.
    auto& ui = *dynamic_cast<CorvaneZavAudioProcessorEditor&> (*editor).panel;

    // Values are set without notification, so no listener reacts to them, and the snapshot follows
    // with no message loop run in between.
    ui.hiAttenKnob->setValue (0.3, juce::dontSendNotification);
    ui.hiBoostKnob->setValue (0.6, juce::dontSendNotification);
    ui.hiQKnob->setValue (0.5, juce::dontSendNotification);
    ui.loBoostKnob->setValue (0.4, juce::dontSendNotification);
    ui.loAttenKnob->setValue (0.2, juce::dontSendNotification);
    ui.hiAttenFreqSwitch->setValue (1.0, juce::dontSendNotification);
    ui.loFreqSwitch->setValue (0.5, juce::dontSendNotification);
    // A multiple of 1/6, so the stepped knob keeps it as given.
    ui.hiFreqKnob->setValue (4.0 / 6.0, juce::dontSendNotification);
    ui.padKnob->setValue (0.8, juce::dontSendNotification);
    ui.channelSwitch->setValue (0.5, juce::dontSendNotification);
    ui.onButton->setToggleState (true, juce::dontSendNotification);
    ui.analogButton->setToggleState (true, juce::dontSendNotification);

    // A scale of 1 keeps the picture at 300 x 525 pixels, one per panel unit.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
    EXPECT_TRUE (zavtest::matchesGolden (image, "editor"));
}
