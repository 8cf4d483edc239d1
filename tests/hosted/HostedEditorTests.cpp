// The built VST 3 loaded through the framework's plug-in hosting, as a host
// would load it, with its editor opened in a window on a virtual X display.
// A host window's own snapshot does not capture the plug-in's embedded X
// window, so the display itself is photographed (xwd, netpbm).

#include "tests/support/MessageLoop.h"
#include "tests/window/WindowSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
const juce::String vst3Bundle = juce::File (ZAV_VST3_LIBRARY).getParentDirectory().getParentDirectory()
                                    .getParentDirectory().getFullPathName();

// Where the panel places its controls; everywhere else the face plate looks
// the same whatever the settings.
const juce::Array<juce::Rectangle<int>> controlBounds = []
{
    const juce::Rectangle<int> table[] = {
        { 155, 41, 140, 95 }, { 58, 63, 84, 84 },  { 7, 150, 84, 84 },   { 58, 236, 84, 84 },
        { 8, 320, 84, 84 },   { 59, 407, 84, 84 }, { 18, 80, 40, 47 },   { 95, 340, 40, 47 },
        { 22, 270, 17, 17 },  { 1, 432, 60, 60 },  { 183, 181, 84, 84 }, { 183, 320, 84, 84 },
        { 195, 432, 60, 60 }, { 160, 32, 128, 12 }, { 205, 59, 40, 47 }, { 150, 504, 150, 21 },
    };
    return juce::Array<juce::Rectangle<int>> (table, 16);
}();

class HostedEditor : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (HostedEditor, ShowsTheFacePlateAndClosesCleanly)
{
    const int openForMs = GetParam();
    const int threadsBefore = zavtest::countThreads();
    const int xErrorsBefore = zavtest::xErrorCount.load();
    const auto golden = juce::ImageFileFormat::loadFrom (juce::File (ZAV_TEST_GOLDEN_DIR).getChildFile ("editor.png"));
    ASSERT_TRUE (golden.isValid());

    auto framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, vst3Bundle);
        ASSERT_EQ (found.size(), 1) << "no plug-in in " << vst3Bundle;
        EXPECT_EQ (found[0]->name, "ZAV-610");

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], 44100.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->enableAllBuses();
        plugin->prepareToPlay (44100.0, 512);
        EXPECT_TRUE (plugin->hasEditor());

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 300);
        EXPECT_EQ (editor->getHeight(), 525);

        {
            juce::DocumentWindow window ("ZAV-610", juce::Colours::black, 0);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (editor.get(), true);
            window.setTopLeftPosition (40, 30);
            window.setVisible (true);

            zavtest::runMessageLoopFor (openForMs);

            const auto shot = zavtest::screenshotOfDisplay (
                juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                    .getSiblingFile ("hosted-editor-" + juce::String (openForMs) + ".png"));
            ASSERT_TRUE (shot.isValid()) << "no screenshot of the display";

            const auto origin = editor->getScreenPosition();
            ASSERT_TRUE (shot.getBounds().contains (juce::Rectangle<int> (origin.x, origin.y, 300, 525)));

            // The face plate, wherever no control sits...
            EXPECT_LT (zavtest::mismatchShare (shot, origin, golden, controlBounds), 0.005);

            // ...and every knob's black cap at the centre of its place.
            for (int i : { 1, 2, 3, 4, 5, 10, 11 })
            {
                const auto centre = controlBounds[i].getCentre() + origin;
                EXPECT_LT (shot.getPixelAt (centre.x, centre.y).getBrightness(), 0.35f) << "knob " << i;
            }

            window.clearContentComponent();
        }

        editor = nullptr;
        plugin->releaseResources();
        plugin = nullptr;
    }

    // Closing leaves nothing running: once the framework has shut down, no
    // thread of the plug-in or its editor is left.
    zavtest::runMessageLoopFor (300);
    framework = nullptr;
    EXPECT_LE (zavtest::countThreads(), threadsBefore);
    EXPECT_EQ (zavtest::xErrorCount.load(), xErrorsBefore);
}

// Closed before the editor's one-second version timer fires, and after.
INSTANTIATE_TEST_SUITE_P (CloseAfter, HostedEditor, ::testing::Values (200, 1500),
                          [] (const auto& info) { return std::to_string (info.param) + "ms"; });
