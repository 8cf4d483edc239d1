/*
 * Gives a test a freshly created effect and closes it again afterwards. SetUp opens the library,
 * passes the host callback to its entry point and sends effOpen; derived tests then work through
 * effect and dispatch. The callback takes its sample rate and block size from the shared session,
 * so the plug-in hears the same figures the tests use.
 */
#pragma once

// A minimal VST 2 host for the tests: opens the built library the way a host
// does (dlopen, VSTPluginMain, the dispatcher) and closes it again.
#include "pluginterfaces/vst2.x/aeffectx.h"
#include "tests/host/HostScenario.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace zavhost
{
inline intptr_t vst2HostCallback (AEffect*, int opcode, int, intptr_t, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion:        return 2400;
        case audioMasterGetSampleRate:  return (intptr_t) sampleRate;
        case audioMasterGetBlockSize:   return blockSize;
        default:                        return 0;
    }
}

class Vst2Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = dlopen (ZAV_VST2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();

        using PluginMain = AEffect* (*) (AEffectDispatcherProc);
        auto main = reinterpret_cast<PluginMain> (dlsym (library, "VSTPluginMain"));
        ASSERT_NE (main, nullptr);

        effect = main (vst2HostCallback);
        ASSERT_NE (effect, nullptr);
        ASSERT_EQ (effect->magic, 0x56737450);
        dispatch (effOpen);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so either pointer may
        // still be null. The effect's code lives in the library, so effClose has to come before
        // dlclose.
        if (effect != nullptr)
            dispatch (effClose);

        if (library != nullptr)
            dlclose (library);
    }

    intptr_t dispatch (int opcode, int index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    void* library = nullptr;
    AEffect* effect = nullptr;
};
}
