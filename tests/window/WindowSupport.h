#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zavtest
{
extern std::atomic<int> xErrorCount;

inline int countThreads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

// A picture of the whole X display, taken with xwd and converted with netpbm
// (a window's own snapshot would miss a plug-in's embedded X window).
inline juce::Image screenshotOfDisplay (const juce::File& pngFile)
{
    pngFile.deleteFile();
    const std::string command = "xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '"
                              + pngFile.getFullPathName().toStdString() + "'";
    if (std::system (command.c_str()) != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (pngFile);
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// The share of the pixels in the area (of `picture`, placed at `origin` in
// `screen`) that differ from the picture by more than 24 in a channel,
// counting only pixels outside every rectangle of `skip`.
inline double mismatchShare (const juce::Image& screen, juce::Point<int> origin, const juce::Image& picture,
                             const juce::Array<juce::Rectangle<int>>& skip)
{
    int counted = 0, bad = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            bool skipped = false;
            for (const auto& r : skip)
                skipped = skipped || r.contains (x, y);
            if (skipped)
                continue;

            ++counted;
            if (channelDistance (screen.getPixelAt (origin.x + x, origin.y + y), picture.getPixelAt (x, y)) > 24)
                ++bad;
        }
    return counted > 0 ? (double) bad / counted : 1.0;
}
} // namespace zavtest
