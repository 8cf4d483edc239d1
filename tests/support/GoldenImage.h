#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zavtest
{
// Compares a picture with the reference PNG tests/golden/<name>.png, allowing
// small differences (font rasterising, resampling): at most 0.5 % of the
// pixels may differ by more than 24 in a channel, and the mean difference
// must stay below 1.5 per channel. With ZAV_UPDATE_GOLDEN=1 in the
// environment the reference is written instead. On a mismatch the picture is
// saved next to the test executable as <name>-actual.png.
inline ::testing::AssertionResult matchesGolden (const juce::Image& actual, const juce::String& name)
{
    const juce::File golden = juce::File (ZAV_TEST_GOLDEN_DIR).getChildFile (name + ".png");
    const auto writePng = [] (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    };

    if (const char* update = std::getenv ("ZAV_UPDATE_GOLDEN"); update != nullptr && juce::String (update) == "1")
    {
        golden.getParentDirectory().createDirectory();
        return writePng (actual, golden) ? ::testing::AssertionSuccess()
                                         : ::testing::AssertionFailure() << "cannot write " << golden.getFullPathName();
    }

    const auto expected = juce::ImageFileFormat::loadFrom (golden);
    if (! expected.isValid())
        return ::testing::AssertionFailure() << "no reference picture " << golden.getFullPathName()
                                             << " (run with ZAV_UPDATE_GOLDEN=1 to write it)";

    if (expected.getBounds() != actual.getBounds())
        return ::testing::AssertionFailure() << "size " << actual.getBounds().toString()
                                             << " differs from the reference's " << expected.getBounds().toString();

    long long total = 0;
    int bad = 0;
    const int w = actual.getWidth(), h = actual.getHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = actual.getPixelAt (x, y), e = expected.getPixelAt (x, y);
            const int d[] = { std::abs (a.getRed() - e.getRed()), std::abs (a.getGreen() - e.getGreen()),
                              std::abs (a.getBlue() - e.getBlue()), std::abs (a.getAlpha() - e.getAlpha()) };
            total += d[0] + d[1] + d[2] + d[3];
            if (d[0] > 24 || d[1] > 24 || d[2] > 24 || d[3] > 24)
                ++bad;
        }

    const double mean = (double) total / (4.0 * w * h);
    if (bad <= w * h / 200 && mean < 1.5)
        return ::testing::AssertionSuccess();

    const auto saved = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                           .getSiblingFile (name + "-actual.png");
    writePng (actual, saved);
    return ::testing::AssertionFailure() << bad << " pixels differ, mean difference " << mean
                                         << "; picture saved as " << saved.getFullPathName();
}
} // namespace zavtest
