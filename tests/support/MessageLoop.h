#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// Dispatches one message of the framework's queue; false when none was
// pending. The library is built without modal loops (and so without
// MessageManager::runDispatchLoopUntil), so tests drive the message loop with
// this in bounded steps.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zavtest
{
// Runs the message loop of the calling (message) thread until done() holds or
// maxMs have passed; returns done().
inline bool runMessageLoopUntil (const std::function<bool()>& done, int maxMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxMs);

    while (! done() && std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return done();
}

// Runs the message loop for ms milliseconds.
inline void runMessageLoopFor (int ms)
{
    runMessageLoopUntil ([] { return false; }, ms);
}
} // namespace zavtest
