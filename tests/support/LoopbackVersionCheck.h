#pragma once

// Helpers for running the version check against a server on the loopback
// interface.
#include "editor/VersionCheck.h"

#include <cstdlib>

namespace zavtest
{
// A proxy set in the environment must not take the loopback requests.
inline void bypassProxyForLoopback()
{
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
}

// The check's options pointed at the given address.
inline VersionCheck::Options versionCheckOptions (const juce::URL& url, int connectionTimeoutMs = 3000)
{
    VersionCheck::Options o;
    o.url = url;
    o.connectionTimeoutMs = connectionTimeoutMs;
    return o;
}
}
