#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmark need.
# Non-interactive and idempotent; safe to run again. Needs root (or sudo).
set -euo pipefail

packages=(
    # toolchain and build
    cmake ninja-build g++ pkg-config
    # the framework and the VST 2 interface headers
    juce-modules-source fst-dev
    # libraries the framework's modules link on Linux
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libpng-dev libjpeg-dev libasound2-dev libcurl4-openssl-dev
    libflac-dev libvorbis-dev libogg-dev libgl-dev
    # tests: GoogleTest, a headless X server, a known font
    libgtest-dev xvfb xauth fonts-dejavu-core
    # tests: screenshots of the virtual display
    x11-apps netpbm
)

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
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
