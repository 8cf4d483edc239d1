#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmark need.
# Non-interactive and idempotent; safe to run again. Needs root (or sudo).
# With --bench it also installs the open plug-ins that the hosting benchmark
# compares against (only scripts/bench.sh needs them, CI does not).
set -euo pipefail

packages=(
    # toolchain and build
    cmake ninja-build g++ pkg-config patch
    # the framework and the VST 2 interface headers
    juce-modules-source fst-dev
    # libraries the framework's modules link on Linux
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libpng-dev libjpeg-dev libasound2-dev libcurl4-openssl-dev
    libflac-dev libvorbis-dev libogg-dev libgl-dev
    # tests: GoogleTest, a headless X server, a known font, locale data
    libgtest-dev xvfb xauth fonts-dejavu-core locales
    # tests: screenshots of the virtual display
    x11-apps netpbm
    # the state reader's fuzz target: clang with libFuzzer and the sanitizers
    clang libclang-rt-dev
    # the race tests under ThreadSanitizer (scripts/tsan.sh): its runtime for g++
    libtsan2
)

if [ "${1:-}" = "--bench" ]; then
    # peer equalisers for the hosting benchmark: LV2 and VST 2 builds
    packages+=(zam-plugins x42-plugins lsp-plugins-vst)
fi

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "install-deps: all packages present"
else
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The state block tests write and read under a locale whose decimal point is
# a comma; generate one if the system has none.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    echo "install-deps: generating the de_DE.UTF-8 locale"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
