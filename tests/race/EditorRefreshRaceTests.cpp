// The panel's refresh copies the processor's settings without a lock while
// other threads write them. Built into an executable of its own so that
// scripts/tsan.sh can run it under ThreadSanitizer, which must find nothing.

#include "editor/ZAVUI.h"
#include "processor/CorvaneZavAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

TEST (EditorRefreshRace, RefreshWhileAnotherThreadWritesParameters)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    CorvaneZAV::CorvaneZavAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    ZAVUI panel (&processor);

    std::atomic<bool> stop { false };
    std::atomic<int> writes { 0 };

    // A host thread automating every parameter, Active channel, Analog and
    // On among them, with values that reach every position of every control.
    std::thread host ([&]
    {
        std::uint32_t noise = 12345;

        while (! stop.load())
        {
            for (int index = 0; index < 30; ++index)
            {
                noise = noise * 1664525u + 1013904223u;
                JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
                processor.setParameter (index, (float) (noise >> 8) / (float) (1u << 24));
                JUCE_END_IGNORE_WARNINGS_GCC_LIKE
            }

            writes.fetch_add (1);
        }
    });

    // Refresh until the host has written every parameter many times over,
    // and at least a fixed number of times.
    int refreshes = 0;

    while (refreshes < 2000 || writes.load() < 200)
    {
        panel.timerCallback (ZAVUI::refreshTimerId);
        ++refreshes;
    }

    stop.store (true);
    host.join();

    // Once the writes have stopped, one refresh shows the settings exactly.
    panel.timerCallback (ZAVUI::refreshTimerId);
    const auto& settings = processor.currentSettings;
    const int ch = settings.activeChannel;
    ASSERT_TRUE (ch >= 0 && ch <= 2);
    const auto& block = settings.channelSettings[ch];

    EXPECT_EQ (panel.displayedChannel, ch);
    EXPECT_EQ (panel.hiAttenKnob->getValue(), (double) block.hiAtten);
    EXPECT_EQ (panel.hiBoostKnob->getValue(), ZAVUI::invertKnobTaper (block.hiBoost));
    EXPECT_EQ (panel.hiQKnob->getValue(), (double) block.hiQ);
    EXPECT_EQ (panel.loBoostKnob->getValue(), ZAVUI::invertKnobTaper (block.loBoost));
    EXPECT_EQ (panel.loAttenKnob->getValue(), ZAVUI::invertKnobTaper (block.loAtten));
    EXPECT_EQ (panel.hiAttenFreqSwitch->getValue(), block.hiAttenFreq * 0.5);
    EXPECT_EQ (panel.loFreqSwitch->getValue(), block.loFreq * 0.5);
    EXPECT_EQ (panel.hiFreqKnob->getValue(), (1.0 / 6.0) * block.hiFreq);
    EXPECT_EQ (panel.padKnob->getValue(), juce::jlimit (0.0, 1.0, ZAVUI::padKnobPosition (block.padGain)));
    EXPECT_EQ (panel.onButton->getToggleState(), (bool) settings.on);
    EXPECT_EQ (panel.analogButton->getToggleState(), (bool) settings.analog);
    EXPECT_EQ (panel.isOn, (bool) settings.on);
}
