#!/usr/bin/env bash
# Builds the race tests (tests/race) with ThreadSanitizer in a tree of their
# own and runs them; fails on any report. The product's code and the
# framework are compiled with the sanitizer too, so that their atomics and
# locks are seen.
#
# Usage: scripts/tsan.sh [build-dir]   (default: build-tsan)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-tsan}"
jobs="${ZAV_TSAN_JOBS:-$(nproc)}"

flags="-fsanitize=thread -fno-omit-frame-pointer -g"

mkdir -p "$dir"
cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
    -DZAV_BUILD_BENCH=OFF \
    -DZAV_TSAN_TEST=OFF \
    > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }

cmake --build "$dir" --target zav_race_tests -j "$jobs"

# Address randomisation wider than the sanitizer's memory layout allows makes
# it abort at start; run without randomisation where setarch can.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}"
"${run[@]}" "$dir/tests/zav_race_tests"
