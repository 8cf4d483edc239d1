#pragma once

#include <functional>

// Runs code on a fresh thread under watch and reports everything it did that
// an audio thread must not do:
//
// - heap allocations, counted by the shared allocation counter;
// - locks that can make the caller wait: pthread mutexes and read/write
//   locks (which juce::CriticalSection, std::mutex and the framework's
//   waitable objects use) and the C library's shared random generator, whose
//   internal lock is contended whenever two threads draw from it; these calls
//   are replaced for the test executable, forward to the C library unchanged
//   and are counted only on the watched thread;
// - every system call: the watched thread installs a seccomp filter on itself
//   that turns each system call into a SIGSYS signal, so futex waits (the
//   slow path of every lock, also those inside the C library that no
//   replacement can see), I/O, memory mapping and sleeping are all caught,
//   whoever makes them. sched_yield, which juce::SpinLock calls after twenty
//   failed attempts to take a lock that another thread holds, is counted on
//   its own.
//
// The filter cannot be removed again, so the watched code gets a thread of
// its own that ends after it. While watching, a trapped system call is not
// executed and returns ENOSYS to its caller; the test fails on it anyway.
namespace zavtest
{
struct RealtimeReport
{
    long allocations = 0;
    long locks = 0;         // mutexes, read/write locks, shared random generator
    long systemCalls = 0;   // everything but sched_yield
    long yields = 0;        // sched_yield: a spin lock found held by another thread
    long firstSystemCall = -1;  // number of the first system call other than sched_yield
    bool guarded = false;   // false: the seccomp filter could not be installed
};

// Runs setup unwatched and then body watched, both on one new thread, and
// waits for it.
RealtimeReport runWatched (const std::function<void()>& setup, const std::function<void()>& body);
}
