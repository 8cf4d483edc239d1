#!/usr/bin/env bash
# Configures and builds the project in ./build (Release). Extra arguments go to
# the build step (for example --target zav_tests).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" "$@"
