// The panel at work: what its controls write to the processor and the host,
// what the refresh shows, its timers, and the version check it runs.

#include "editor/CorvaneZavAudioProcessorEditor.h"
#include "editor/ZAVUI.h"
#include "processor/CorvaneZavAudioProcessor.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/LoopbackVersionCheck.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Write = std::pair<int, float>;
using Writes = std::vector<Write>;

// Stands in for the format wrapper: records every parameter change the
// processor reports to the host, in order.
struct HostRecorder : public juce::AudioProcessorListener
{
    // Only the index and value are kept. The processor pointer is ignored because each recorder
    // listens to a single processor.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        writes.emplace_back (index, value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Tests compare this whole list, so an extra, missing or swapped notification fails them.
    // Those that need a clean start clear it just before the gesture they measure.
    Writes writes;
};

// A panel on a real processor, driven by calling its timer callback directly.
class EditorMapping : public ::testing::Test
{
protected:
    // The members, the panel included, are already built when this body runs, so the two-input
    // layout is set after the panel's construction.
    EditorMapping()
    {
        useInputs (2);
        processor.addListener (&host);
    }

    // Detaches the recorder while both objects still exist. Members are destroyed in reverse
    // order, so host goes before processor, which would otherwise be left with a dangling
    // listener.
    ~EditorMapping() override { processor.removeListener (&host); }

    // Sets as many outputs as inputs. A test that changes the count follows it with a refresh,
    // which is where the panel picks it up.
    void useInputs (int n) { processor.setPlayConfigDetails (n, n, 44100.0, 512); }

    // Runs one refresh at once on the calling thread, without waiting for the timer. A
    // notification it queues stays pending until deliverPendingMessages runs the loop.
    void refresh() { panel.timerCallback (ZAVUI::refreshTimerId); }

    // Delivers the asynchronous notifications that are due, such as the
    // channel switch's after a refresh moved it.
    static void deliverPendingMessages() { zavtest::runMessageLoopFor (30); }

    // A gesture: the control takes a new value and tells its listeners at once.
    static void turn (juce::Slider& control, double value) { control.setValue (value, juce::sendNotificationSync); }

    // A click as the mouse makes it: the button tells its listeners.
    static void click (juce::Button& button)
    {
        // triggerClick only posts a message, so the listeners hear of the click once the loop has
        // run.
        button.triggerClick();
        deliverPendingMessages();
    }

    // These calls stand for the host's side. A value set through hostSets does not come back as an
    // entry in host.writes, whereas a gesture on a control does.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    void hostSets (int index, float value) { processor.setParameter (index, value); }
    float parameter (int index) { return processor.getParameter (index); }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // Selects a factory program, copying its record over the current settings
    // as program selection does should the processor not do it (yet).
    void selectProgram (int index)
    {
        processor.setCurrentProgram (index);

        // The active channel serves as the sign that the program was loaded. That works for a
        // program whose channel differs from the current one, such as program 7, which names
        // channel 2 while the settings stand at 0.
        if (processor.currentSettings.activeChannel != processor.factoryPrograms[index].activeChannel)
            processor.currentSettings = processor.factoryPrograms[index];
    }

    // Declaration order matters: JUCE must be initialised before the processor and panel exist and
    // shut down after them, and the panel takes the processor's address, so it comes last and is
    // destroyed first.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    CorvaneZAV::CorvaneZavAudioProcessor processor;
    HostRecorder host;
    ZAVUI panel { &processor };
};

// About 0.5012 as a gain. On the pad knob it stands at 1 - 6 / 20 = 0.7.
const double minus6dB = std::pow (10.0, -6.0 / 20.0);
} // namespace

//==============================================================================
TEST (KnobTaper, MapsTheKnobAndBackAtItsKneeAndEnds)
{
    struct Row { double knob; float value; };
    // The taper is two straight lines that meet at knob 0.6, value 0.15. Below the knee the value
    // is a quarter of the knob, so 0.3 gives 0.075. Above it the remaining 0.4 of travel covers
    // 0.85, so 0.8 gives 0.15 + 0.2 * 2.125 = 0.575.
    const Row rows[] = { { 0.0, 0.0f }, { 0.3, 0.075f }, { 0.6, 0.15f }, { 0.8, 0.575f }, { 1.0, 1.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.knob);
        EXPECT_EQ (ZAVUI::applyKnobTaper (row.knob), row.value);
        // Compared in single precision because a float such as 0.15f, widened to double, is not
        // exactly 0.15, and the inverse carries that difference along.
        EXPECT_EQ ((float) ZAVUI::invertKnobTaper (row.value), (float) row.knob);
    }

    // Between the marks the two are inverses of each other.
    for (int i = 0; i <= 100; ++i)
    {
        const double knob = i / 100.0;
        // The tolerance covers rounding of the value to float, which the inverse magnifies by four
        // below the knee.
        EXPECT_NEAR (ZAVUI::invertKnobTaper (ZAVUI::applyKnobTaper (knob)), knob, 1.0e-6) << knob;
    }
}

TEST (PadKnob, PositionIsThePadParametersValueWithoutRounding)
{
    // The position is 1 + log10 (gain), so 20 dB span the travel from 1 down to 0. A gain of 1
    // gives 1 and a gain of 0.1 gives 0, apart from rounding.
    EXPECT_EQ (ZAVUI::padKnobPosition (1.0), 1.0);
    EXPECT_NEAR (ZAVUI::padKnobPosition (0.1), 0.0, 1.0e-15);
    EXPECT_EQ ((float) ZAVUI::padKnobPosition (minus6dB), 0.7f);
    // The logarithm has no finite value for zero or negative gain, so the result stops at -4. The
    // same floor catches 1.0e-20, which would otherwise give -19.
    EXPECT_EQ (ZAVUI::padKnobPosition (0.0), -4.0);
    EXPECT_EQ (ZAVUI::padKnobPosition (-1.0), -4.0);
    EXPECT_EQ (ZAVUI::padKnobPosition (1.0e-20), -4.0);

    // Rounded to single precision it is what the processor reports for the pad.
    CorvaneZAV::CorvaneZavAudioProcessor processor;

    // The list goes below the knob's travel on purpose: 1.0e-3 gives -2 and 1.0e-6 meets the floor
    // at -4. The processor must report these negative values as they are, not limited to 0..1.
    for (const double gain : { 1.0, 0.5, 0.1, minus6dB, 1.0e-3, 1.0e-6, 0.0 })
    {
        processor.currentSettings.channelSettings[0].padGain = gain;
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        EXPECT_EQ ((float) ZAVUI::padKnobPosition (gain), processor.getParameter (8)) << gain;
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }
}

//==============================================================================
TEST_F (EditorMapping, RefreshSetsEveryControlFromTheShownBlockSilently)
{
    auto& block = processor.currentSettings.channelSettings[0];
    // Three-way switches show position / 2, so 2 becomes 1.0, and hiFreq shows position / 6, so 3
    // becomes 0.5. The two boosts and loAtten go back through the taper: 0.15 shows as 0.6 and
    // 0.575 as 0.8. hiAtten and hiQ are shown unchanged.
    block.hiAttenFreq = 2;
    block.hiAtten = 0.25;
    block.hiBoost = 0.15;
    block.hiFreq = 3;
    block.hiQ = 0.75;
    block.loBoost = 0.575;
    block.loFreq = 0;
    // Stored as a widened float, the form a value takes after passing through a host parameter.
    // That is why the knob is compared in single precision below.
    block.loAtten = (double) 0.075f;
    block.padGain = minus6dB;
    processor.currentSettings.analog = false;
    processor.currentSettings.on = true;

    // The other blocks must not show.
    processor.currentSettings.channelSettings[1].hiAtten = 0.9;
    // Values unlike block 0's 0.25 make a read from the wrong block visible on the high
    // attenuation knob.
    processor.currentSettings.channelSettings[2].hiAtten = 0.8;

    refresh();

    EXPECT_EQ (panel.hiAttenFreqSwitch->getValue(), 1.0);
    EXPECT_EQ (panel.hiAttenKnob->getValue(), 0.25);
    EXPECT_DOUBLE_EQ (panel.hiBoostKnob->getValue(), 0.6);
    EXPECT_EQ (panel.hiFreqKnob->getValue(), 0.5);
    EXPECT_EQ (panel.hiQKnob->getValue(), 0.75);
    EXPECT_DOUBLE_EQ (panel.loBoostKnob->getValue(), 0.8);
    EXPECT_EQ (panel.loFreqSwitch->getValue(), 0.0);
    EXPECT_EQ ((float) panel.loAttenKnob->getValue(), 0.3f);
    EXPECT_EQ ((float) panel.padKnob->getValue(), 0.7f);
    EXPECT_EQ (panel.channelSwitch->getValue(), 0.0);
    EXPECT_TRUE (panel.onButton->getToggleState());
    EXPECT_FALSE (panel.analogButton->getToggleState());
    EXPECT_TRUE (panel.isOn);
    EXPECT_EQ (panel.displayedChannel, 0);

    // An empty list means little until the loop has run, since a queued notification would arrive
    // only now. The channel has not changed, so the channel switch has nothing to send either.
    deliverPendingMessages();
    EXPECT_EQ (host.writes, Writes {});
}

TEST_F (EditorMapping, HiFrequencyKnobStandsAtTheSeventhsOfItsTravel)
{
    for (int position = 0; position <= 6; ++position)
    {
        processor.currentSettings.channelSettings[0].hiFreq = position;
        refresh();
        // The expected value is built as a product with 1.0 / 6.0, since the comparison is exact
        // and dividing position by 6.0 may round differently in the last bit.
        EXPECT_EQ (panel.hiFreqKnob->getValue(), (1.0 / 6.0) * position) << position;
        EXPECT_EQ ((float) panel.hiFreqKnob->getValue(), parameter (3)) << position;
    }
}

TEST_F (EditorMapping, PadWithoutGainPutsTheKnobAtItsMinimum)
{
    processor.currentSettings.channelSettings[0].padGain = 0.0;
    refresh();
    // The computed position is -4 for zero gain. The slider limits it to its own range, whose
    // lower end is 0.
    EXPECT_EQ (panel.padKnob->getValue(), 0.0);
}

TEST_F (EditorMapping, StoredSwitchPositionOutsideItsThreeLeavesTheSwitch)
{
    auto& block = processor.currentSettings.channelSettings[0];
    block.hiAttenFreq = 2;
    block.loFreq = 1;
    refresh();
    ASSERT_EQ (panel.hiAttenFreqSwitch->getValue(), 1.0);
    ASSERT_EQ (panel.loFreqSwitch->getValue(), 0.5);

    // Valid positions are 0 to 2. Limiting -1 to that range would move the low switch to 0.0, so
    // its staying at 0.5 shows that the bad value is skipped, not clamped.
    block.hiAttenFreq = 3;
    block.loFreq = -1;
    refresh();
    EXPECT_EQ (panel.hiAttenFreqSwitch->getValue(), 1.0);
    EXPECT_EQ (panel.loFreqSwitch->getValue(), 0.5);
}

//==============================================================================
TEST_F (EditorMapping, EachControlWritesItsSlotOfTheShownBlock)
{
    struct Row { juce::Slider* control; int slot; double position; float written; };
    // The slot is the control's place within a block's nine parameters. Where position and written
    // value differ, the taper applies: hiBoost at 0.8 writes 0.575, loBoost at 0.3 writes 0.075
    // and loAtten at 0.6 writes 0.15.
    const Row rows[] = {
        { panel.hiAttenFreqSwitch.get(), 0, 1.0, 1.0f },
        { panel.hiAttenKnob.get(),       1, 0.3, 0.3f },
        { panel.hiBoostKnob.get(),       2, 0.8, 0.575f },
        { panel.hiFreqKnob.get(),        3, (1.0 / 6.0) * 5, 5.0f / 6.0f },
        { panel.hiQKnob.get(),           4, 0.7, 0.7f },
        { panel.loBoostKnob.get(),       5, 0.3, 0.075f },
        { panel.loFreqSwitch.get(),      6, 1.0, 1.0f },
        { panel.loAttenKnob.get(),       7, 0.6, 0.15f },
        { panel.padKnob.get(),           8, 0.5, 0.5f },
    };

    for (int block = 0; block < 3; ++block)
    {
        processor.currentSettings.activeChannel = block;
        refresh();
        // Changing the block moves the channel switch, whose echo is queued. It must arrive here,
        // or it would land among the writes of a later gesture.
        deliverPendingMessages();
        ASSERT_EQ (panel.displayedChannel, block);

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.control->getName() + " in block " + juce::String (block));
            // A slider tells its listeners only when its value changes. Silently starting from 0,
            // which no row uses as its position, makes each turn a real change.
            row.control->setValue (0.0, juce::dontSendNotification);
            host.writes.clear();

            turn (*row.control, row.position);

            // Blocks lie one after another, nine parameters each, so slot 7 of block 2 is 9 * 2 +
            // 7 = 25. The unit is on here, so no write to parameter 29 follows.
            EXPECT_EQ (host.writes, (Writes { { 9 * block + row.slot, row.written } }));
            EXPECT_EQ (parameter (9 * block + row.slot), row.written);
        }
    }
}

TEST_F (EditorMapping, SideBlockShownLoAttenuationWrites25AndPad26)
{
    processor.currentSettings.activeChannel = 2;
    refresh();
    deliverPendingMessages();
    ASSERT_EQ (panel.displayedChannel, 2);
    host.writes.clear();

    // The knob at 0.8 passes through the taper and arrives as 0.575, while the pad's 0.7 is
    // written as it stands.
    turn (*panel.loAttenKnob, 0.8);
    turn (*panel.padKnob, 0.7);

    EXPECT_EQ (host.writes, (Writes { { 25, 0.575f }, { 26, 0.7f } }));
    EXPECT_EQ ((double) processor.currentSettings.channelSettings[2].loAtten, (double) 0.575f);
    // The parameter arrives as a float, so the expected gain starts from 0.7f: (1 - 0.7) * -20 is
    // -6 dB, a gain of about 0.501.
    EXPECT_NEAR (processor.currentSettings.channelSettings[2].padGain, std::pow (10.0, (1.0 - (double) 0.7f) * -20.0 / 20.0), 1.0e-12);
    // Block 0 must stay untouched by edits made while block 2 is shown.
    EXPECT_EQ ((double) processor.currentSettings.channelSettings[0].loAtten, 0.0);
}

// The equaliser controls keep their block until the refresh shows the new one.
TEST_F (EditorMapping, ChannelSwitchTakesEffectOnTheControlsAtTheNextRefresh)
{
    refresh();
    processor.currentSettings.channelSettings[1].hiBoost = 1.0;

    turn (*panel.channelSwitch, 0.5);
    // The processor already names block 1, but the panel still shows block 0, so this writes index
    // 2 and not 9 * 1 + 2 = 11.
    turn (*panel.hiBoostKnob, 0.3);

    EXPECT_EQ (host.writes, (Writes { { 27, 0.5f }, { 2, 0.075f } }));
    EXPECT_EQ ((int) processor.currentSettings.activeChannel, 1);
    EXPECT_EQ ((double) processor.currentSettings.channelSettings[0].hiBoost, (double) 0.075f);

    refresh();
    EXPECT_EQ (panel.displayedChannel, 1);
    // The stored 1.0 of block 1 shows that the earlier turn did not reach it.
    EXPECT_EQ (panel.hiBoostKnob->getValue(), 1.0);

    // The switch already stood where the refresh put it: nothing is echoed.
    deliverPendingMessages();
    EXPECT_EQ (host.writes.size(), 2u);
}

TEST_F (EditorMapping, GestureWhileTheUnitIsOffWritesItsParameterThenOn)
{
    hostSets (29, 0.0f);
    refresh();
    ASSERT_FALSE (panel.isOn);
    ASSERT_FALSE (panel.onButton->getToggleState());

    turn (*panel.hiQKnob, 0.7);

    // The order is part of the contract: the control's own parameter first, then 29 to switch the
    // unit on.
    EXPECT_EQ (host.writes, (Writes { { 4, 0.7f }, { 29, 1.0f } }));
    EXPECT_TRUE (processor.currentSettings.on);

    // Until the next refresh the panel still takes the unit for off.
    turn (*panel.hiAttenKnob, 0.2);
    // The processor is already on, yet 29 is sent again because the panel decides by its own isOn,
    // which only a refresh updates.
    EXPECT_EQ (host.writes, (Writes { { 4, 0.7f }, { 29, 1.0f }, { 1, 0.2f }, { 29, 1.0f } }));

    refresh();
    EXPECT_TRUE (panel.isOn);
    EXPECT_TRUE (panel.onButton->getToggleState());
    turn (*panel.hiAttenKnob, 0.4);
    EXPECT_EQ (host.writes.back(), (Write { 1, 0.4f }));
    // Four writes from before plus this one: with isOn true again, a gesture no longer adds a
    // write to 29.
    EXPECT_EQ (host.writes.size(), 5u);
}

TEST_F (EditorMapping, EachClickOnOnFlipsTheProcessorsValueNotTheLamp)
{
    refresh();
    ASSERT_TRUE (panel.onButton->getToggleState());

    click (*panel.onButton);
    EXPECT_EQ (host.writes, (Writes { { 29, 0.0f } }));
    EXPECT_FALSE (processor.currentSettings.on);
    EXPECT_TRUE (panel.onButton->getToggleState()); // the lamp waits for the refresh

    // The lamp is still lit from before the first click. Flipping the lamp's state would write 0 a
    // second time; flipping the processor's value writes 1.
    click (*panel.onButton);
    EXPECT_EQ (host.writes, (Writes { { 29, 0.0f }, { 29, 1.0f } }));
    EXPECT_TRUE (processor.currentSettings.on);

    click (*panel.onButton);
    refresh();
    EXPECT_FALSE (panel.onButton->getToggleState());
    EXPECT_FALSE (panel.isOn);
}

TEST_F (EditorMapping, ClickOnAnalogFlipsItAndLeavesTheUnitOff)
{
    hostSets (29, 0.0f);
    refresh();
    ASSERT_TRUE (panel.analogButton->getToggleState());

    // Unlike a slider gesture, this click adds no write to 29, so the unit stays off.
    click (*panel.analogButton);
    EXPECT_EQ (host.writes, (Writes { { 28, 0.0f } }));
    EXPECT_FALSE (processor.currentSettings.analog);
    EXPECT_FALSE (processor.currentSettings.on);

    refresh();
    EXPECT_FALSE (panel.analogButton->getToggleState());
    EXPECT_FALSE (panel.onButton->getToggleState());

    click (*panel.analogButton);
    EXPECT_EQ (host.writes, (Writes { { 28, 0.0f }, { 28, 1.0f } }));
    EXPECT_FALSE (processor.currentSettings.on);
}

//==============================================================================
class ActiveChannelFromTheHost : public EditorMapping,
                                 public ::testing::WithParamInterface<bool> {};

// The refresh shows the new block; the switch's echo tells the host of the
// value it already has and, if the unit was off, switches it on.
TEST_P (ActiveChannelFromTheHost, ShowsTheSideBlockAndEchoesTheSwitch)
{
    const bool wasOn = GetParam();
    // Index 19 is 9 * 2 + 1, the high attenuation of block 2, which is not the block shown yet.
    hostSets (19, 0.9f);
    hostSets (29, wasOn ? 1.0f : 0.0f);
    refresh();
    deliverPendingMessages();
    ASSERT_EQ (panel.displayedChannel, 0);
    ASSERT_EQ (host.writes, Writes {});

    hostSets (27, 1.0f);
    refresh();

    EXPECT_EQ (panel.displayedChannel, 2);
    EXPECT_EQ (panel.hiAttenKnob->getValue(), (double) 0.9f);
    EXPECT_EQ (host.writes, Writes {}); // the echo comes from the message loop

    deliverPendingMessages();

    if (wasOn)
        EXPECT_EQ (host.writes, (Writes { { 27, 1.0f } }));
    else
        EXPECT_EQ (host.writes, (Writes { { 27, 1.0f }, { 29, 1.0f } }));

    EXPECT_EQ ((int) processor.currentSettings.activeChannel, 2);
    EXPECT_TRUE (processor.currentSettings.on);

    // The switch already stands at the new channel, so a second refresh queues no further echo and
    // the count stays as it was.
    refresh();
    deliverPendingMessages();
    EXPECT_EQ (host.writes.size(), wasOn ? 1u : 2u);
}

// Bool() runs the test with false and true, and the lambda gives each run a readable name instead
// of a number.
INSTANTIATE_TEST_SUITE_P (UnitOnOrOff, ActiveChannelFromTheHost, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "UnitOn" : "UnitOff"); });

// Program 7 names the side block; with one input the processor answers the
// echo by storing the stereo block, and the panel follows with a second echo.
TEST_F (EditorMapping, SideProgramOnOneInputIsEchoedTwice)
{
    useInputs (1);
    refresh();
    deliverPendingMessages();
    ASSERT_EQ (host.writes, Writes {});

    selectProgram (7);
    ASSERT_EQ ((int) processor.currentSettings.activeChannel, 2);

    refresh();
    EXPECT_EQ (panel.displayedChannel, 2);
    EXPECT_EQ (panel.hiBoostKnob->getValue(), ZAVUI::invertKnobTaper (processor.factoryPrograms[7].channelSettings[2].hiBoost));
    EXPECT_EQ (panel.channelSwitch->getValue(), 1.0);
    // The hidden switch is still moved and still sends its echo, which is what sets off the
    // exchange below.
    EXPECT_FALSE (panel.channelSwitch->isVisible());

    deliverPendingMessages();
    EXPECT_EQ (host.writes, (Writes { { 27, 1.0f } }));
    EXPECT_EQ ((int) processor.currentSettings.activeChannel, 0);

    // The processor has gone back to channel 0, so this refresh moves the switch from 1.0 to 0.0
    // and queues the second echo.
    refresh();
    EXPECT_EQ (panel.displayedChannel, 0);
    EXPECT_EQ (panel.hiBoostKnob->getValue(), 0.0);
    deliverPendingMessages();
    EXPECT_EQ (host.writes, (Writes { { 27, 1.0f }, { 27, 0.0f } }));

    // Panel and processor now agree on channel 0. Another round must add nothing, or the two would
    // go on answering each other.
    refresh();
    deliverPendingMessages();
    EXPECT_EQ (host.writes.size(), 2u);
}

TEST_F (EditorMapping, InputCountDecidesTheSwitchAndTheOverlay)
{
    ASSERT_TRUE (panel.channelSwitch->isVisible());
    ASSERT_EQ (panel.msBlockOverlay->getAlpha(), 1.0f);

    useInputs (1);
    refresh();
    EXPECT_FALSE (panel.channelSwitch->isVisible());
    // The overlay is hidden through its alpha, so the test reads that and not isVisible.
    EXPECT_EQ (panel.msBlockOverlay->getAlpha(), 0.0f);

    useInputs (2);
    refresh();
    EXPECT_TRUE (panel.channelSwitch->isVisible());
    EXPECT_EQ (panel.msBlockOverlay->getAlpha(), 1.0f);
}

// With one input the switch is hidden, yet the block the settings name is
// the one the controls show and edit.
TEST_F (EditorMapping, OneInputStillEditsTheBlockTheSettingsName)
{
    useInputs (1);
    processor.currentSettings.activeChannel = 1;
    processor.currentSettings.channelSettings[1].hiQ = 0.25;
    refresh();
    deliverPendingMessages();
    host.writes.clear();

    EXPECT_EQ (panel.displayedChannel, 1);
    EXPECT_EQ (panel.hiQKnob->getValue(), 0.25);
    turn (*panel.hiAttenKnob, 0.5);
    // Block 1 starts at index 9, so its high attenuation is 9 + 1 = 10.
    EXPECT_EQ (host.writes, (Writes { { 10, 0.5f } }));
}

TEST_F (EditorMapping, ActiveChannelOutsideTheThreeBlocksShowsTheNearestBlock)
{
    struct Row { int activeChannel; int shown; };
    const Row rows[] = { { -1, 0 }, { -100, 0 }, { 3, 2 }, { 5, 2 } };

    // The blocks get 0.1, 0.2 and 0.3, so the knob's value tells which one is shown.
    for (int b = 0; b < 3; ++b)
        processor.currentSettings.channelSettings[b].hiQ = 0.1 * (b + 1);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.activeChannel);
        processor.currentSettings.activeChannel = row.activeChannel;
        // Parked in the middle, the switch has to move for each row, since the nearest block is 0
        // or 2. Without a move there would be no echo to check.
        panel.channelSwitch->setValue (0.5, juce::dontSendNotification);
        refresh();

        EXPECT_EQ (panel.displayedChannel, row.shown);
        EXPECT_EQ (panel.hiQKnob->getValue(), 0.1 * (row.shown + 1));
        EXPECT_EQ (panel.channelSwitch->getValue(), row.shown * 0.5);

        // The switch's echo names the block shown.
        host.writes.clear();
        deliverPendingMessages();
        EXPECT_EQ (host.writes, (Writes { { 27, (float) row.shown * 0.5f } }));
        // The echo also repairs the stored channel: 5 shows block 2, the switch goes to 1.0, and
        // writing that stores 2.
        EXPECT_EQ ((int) processor.currentSettings.activeChannel, row.shown);

        host.writes.clear();
        // The first row leaves 0.5 in block 0, which the second row's refresh shows again. Without
        // this reset, turning the knob to 0.5 would change nothing and write nothing.
        panel.hiAttenKnob->setValue (0.0, juce::dontSendNotification);
        turn (*panel.hiAttenKnob, 0.5);
        EXPECT_EQ (host.writes, (Writes { { 9 * row.shown + 1, 0.5f } }));
    }
}

//==============================================================================
TEST_F (EditorMapping, RefreshRunsEvery80MsWhileThePanelIsVisible)
{
    // A component starts out invisible, so the refresh timer is not running yet, while the version
    // check timer already is.
    EXPECT_FALSE (panel.isTimerRunning (ZAVUI::refreshTimerId));
    EXPECT_EQ (panel.getTimerInterval (ZAVUI::versionCheckTimerId), 1000);

    panel.setVisible (true);
    EXPECT_EQ (panel.getTimerInterval (ZAVUI::refreshTimerId), 80);

    // The timer itself follows a change made elsewhere.
    hostSets (4, 0.9f);
    // The limit of 5000 ms is only a ceiling for a slow machine; the wait ends as soon as the knob
    // has moved.
    EXPECT_TRUE (zavtest::runMessageLoopUntil ([&] { return panel.hiQKnob->getValue() == (double) 0.9f; }, 5000));

    panel.setVisible (false);
    EXPECT_FALSE (panel.isTimerRunning (ZAVUI::refreshTimerId));
    EXPECT_EQ (panel.getTimerInterval (ZAVUI::versionCheckTimerId), 1000);

    hostSets (4, 0.1f);
    // More than three refresh periods of 80 ms pass, so a timer still running would have moved the
    // knob to 0.1.
    zavtest::runMessageLoopFor (300);
    EXPECT_EQ (panel.hiQKnob->getValue(), (double) 0.9f);

    // Other timer ids do nothing.
    panel.timerCallback (3);
    EXPECT_EQ (panel.hiQKnob->getValue(), (double) 0.9f);
}

TEST_F (EditorMapping, EditorShowsThePanelSoItsRefreshRuns)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // The cast to a reference throws if createEditor returns another type, so the test fails there
    // and does not go on with a null pointer.
    auto* ui = dynamic_cast<CorvaneZavAudioProcessorEditor&> (*editor).panel.get();
    ASSERT_NE (ui, nullptr);
    // The refresh timer runs only while the panel is visible, so this interval shows that the
    // editor made it so.
    EXPECT_EQ (ui->getTimerInterval (ZAVUI::refreshTimerId), 80);
}

//==============================================================================
// The panel's version check against a server on the loopback interface.
class PanelVersionCheck : public EditorMapping
{
protected:
    // Runs once before the first test of this suite, so that requests to the local server do not
    // go through a proxy.
    static void SetUpTestSuite() { zavtest::bypassProxyForLoopback(); }

    static VersionCheck::Options optionsFor (const juce::URL& url, int connectionTimeoutMs = 3000)
    {
        return zavtest::versionCheckOptions (url, connectionTimeoutMs);
    }

    // Builds the reply of a server that answers normally: an XML list whose ZAV-610 element holds
    // the given version.
    static zavtest::LoopbackHttpServer::Setup document (const std::string& version)
    {
        return zavtest::LoopbackHttpServer::serving (zavtest::LoopbackHttpServer::Behaviour::reply,
                                                     "<?xml version=\"1.0\"?>\n<versions>\n  <ZAV-610>" + version
                                                         + "</ZAV-610>\n</versions>\n");
    }
};

TEST_F (PanelVersionCheck, LinkShowsAnotherVersionAndStaysHiddenForItsOwn)
{
    struct Row { const char* version; bool shown; };
    // The panel's own version is 1.0.2. The older 1.0.1 also shows the link, because the check
    // looks for a different version, not a higher one.
    const Row rows[] = { { "1.0.2", false }, { "1.0.3", true }, { "1.0.1", true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.version);
        zavtest::LoopbackHttpServer server (document (row.version));
        ASSERT_TRUE (server.isListening());

        // Each row uses a fresh panel, so a link shown by the previous row cannot carry over.
        ZAVUI ui (&processor);
        ui.versionCheck.setOptions (optionsFor (server.url()));
        ui.timerCallback (ZAVUI::versionCheckTimerId);

        EXPECT_FALSE (ui.isTimerRunning (ZAVUI::versionCheckTimerId));
        ASSERT_TRUE (zavtest::runMessageLoopUntil ([&] { return ! ui.versionCheck.isRunning(); }, 30000));
        // The result reaches the panel through the message loop and may still be queued when the
        // check stops running.
        zavtest::runMessageLoopFor (20);

        EXPECT_EQ (server.requestsSeen(), 1);
        EXPECT_EQ (ui.newVersionLink->isVisible(), row.shown);
        EXPECT_EQ (ui.newVersionLink->getButtonText(),
                   row.shown ? "version " + juce::String (row.version) + " available" : juce::String ("New version available"));
        EXPECT_EQ (ui.newVersionLink->getURL().toString (false), VersionCheck::accountPageUrl());
    }
}

// Nothing but the panel's own timer starts the check, a second after construction.
TEST_F (PanelVersionCheck, StartsOnceFromItsTimerASecondAfterConstruction)
{
    zavtest::LoopbackHttpServer server (document ("1.0.3"));
    ZAVUI ui (&processor);
    // The timer fires only from the message loop, which has not run since construction, so the
    // options are in place before the check starts.
    ui.versionCheck.setOptions (optionsFor (server.url()));
    ui.setVisible (true);

    ASSERT_TRUE (zavtest::runMessageLoopUntil ([&] { return ui.newVersionLink->isVisible(); }, 30000));
    EXPECT_EQ (ui.newVersionLink->getButtonText(), "version 1.0.3 available");
    EXPECT_FALSE (ui.isTimerRunning (ZAVUI::versionCheckTimerId));

    // Longer than the timer's 1000 ms interval, so a timer that had not stopped would have caused
    // a second request by now.
    zavtest::runMessageLoopFor (1200);
    EXPECT_EQ (server.requestsSeen(), 1);
}

TEST_F (PanelVersionCheck, ServerThatCannotBeReachedLeavesThePanelWorking)
{
    // The port has no listener, so the connection fails instead of waiting for a reply.
    const juce::URL url ("http://127.0.0.1:" + juce::String (zavtest::LoopbackHttpServer::unusedPort()) + "/versions.xml");
    panel.versionCheck.setOptions (optionsFor (url));
    panel.timerCallback (ZAVUI::versionCheckTimerId);
    ASSERT_TRUE (zavtest::runMessageLoopUntil ([&] { return ! panel.versionCheck.isRunning(); }, 30000));

    EXPECT_FALSE (panel.newVersionLink->isVisible());
    refresh();
    turn (*panel.hiAttenKnob, 0.5);
    // The failed check leaves no trace: the gesture gives its one write, as it does without a
    // check.
    EXPECT_EQ (host.writes, (Writes { { 1, 0.5f } }));
}

// Closing the editor while the server holds the reply back neither waits for
// the download nor lets its result reach the destroyed panel.
TEST_F (PanelVersionCheck, ClosingTheEditorDuringAHangingDownloadNeitherWaitsNorCrashes)
{
    // The second pass shows that a download abandoned by the first closing does not stop a new
    // editor from running its check.
    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE (opening);
        zavtest::LoopbackHttpServer server (zavtest::LoopbackHttpServer::serving (zavtest::LoopbackHttpServer::Behaviour::neverAnswer));
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& ui = *dynamic_cast<CorvaneZavAudioProcessorEditor&> (*editor).panel;
        // With a timeout of 60 seconds the request cannot give up by itself during the test, so it
        // is still pending when the editor closes.
        ui.versionCheck.setOptions (optionsFor (server.url(), 60000));
        ui.timerCallback (ZAVUI::versionCheckTimerId);

        // Each opening runs its own check.
        ASSERT_TRUE (zavtest::runMessageLoopUntil ([&] { return server.isHoldingConnection(); }, 10000));
        ASSERT_TRUE (ui.versionCheck.isRunning());

        // Destroys the panel along with the editor. The reference ui dangles from here on and must
        // not be used.
        editor = nullptr;

        // The server still holds the request: the close did not wait for it.
        EXPECT_TRUE (server.isHoldingConnection());
        // Gives a late callback time to arrive. One that still pointed at the destroyed panel
        // would be run here, inside the test.
        zavtest::runMessageLoopFor (200);
    }
}
