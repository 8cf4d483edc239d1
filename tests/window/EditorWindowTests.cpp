// The editor in a real window on an X display: what the display shows, and
// that closing the window, before or after the editor's one-second version
// timer, leaves nothing behind.

#include "editor/CorvaneZavAudioProcessorEditor.h"
#include "processor/CorvaneZavAudioProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/window/WindowSupport.h"

#include <gtest/gtest.h>

namespace
{
// The panel's children, whose looks depend on the settings shown; outside
// them the face plate is the same in every state.
juce::Array<juce::Rectangle<int>> childBounds (const ZAVUI& panel)
{
    juce::Array<juce::Rectangle<int>> bounds;
    for (auto* child : panel.getChildren())
        bounds.add (child->getBounds());
    return bounds;
}

class EditorWindow : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (EditorWindow, ShowsTheFacePlateAndClosesCleanly)
{
    const int openForMs = GetParam();
    const int threadsBefore = zavtest::countThreads();
    const int xErrorsBefore = zavtest::xErrorCount.load();
    auto juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    const auto golden = juce::ImageFileFormat::loadFrom (juce::File (ZAV_TEST_GOLDEN_DIR).getChildFile ("editor.png"));
    ASSERT_TRUE (golden.isValid());

    {
        CorvaneZAV::CorvaneZavAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, 44100.0, 512);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("ZAV-610", juce::Colours::black, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 30);
        window.setVisible (true);
        ASSERT_NE (window.getPeer(), nullptr);

        zavtest::runMessageLoopFor (openForMs);

        const auto shot = zavtest::screenshotOfDisplay (
            juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                .getSiblingFile ("editor-window-" + juce::String (openForMs) + ".png"));
        ASSERT_TRUE (shot.isValid()) << "no screenshot of the display";

        const auto origin = editor->getScreenPosition();
        ASSERT_TRUE (shot.getBounds().contains (juce::Rectangle<int> (origin.x, origin.y, 300, 525)));

        // The display shows what the editor paints...
        const auto own = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
        EXPECT_LT (zavtest::mismatchShare (shot, origin, own, {}), 0.005);

        // ...which is the face plate of the reference picture wherever no
        // control sits.
        auto& panel = *dynamic_cast<CorvaneZavAudioProcessorEditor&> (*editor).panel;
        EXPECT_LT (zavtest::mismatchShare (shot, origin, golden, childBounds (panel)), 0.005);

        window.clearContentComponent();
        editor = nullptr;
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // Nothing of the editor runs on: no timer reaches the deleted panel, and
    // once the framework has shut down (which ends its shared timer thread)
    // no thread is left.
    zavtest::runMessageLoopFor (300);
    juce = nullptr;
    EXPECT_LE (zavtest::countThreads(), threadsBefore);
    EXPECT_EQ (zavtest::xErrorCount.load(), xErrorsBefore);
}

// Closed before the version timer fires, and after.
INSTANTIATE_TEST_SUITE_P (CloseAfter, EditorWindow, ::testing::Values (200, 1500),
                          [] (const auto& info) { return std::to_string (info.param) + "ms"; });
