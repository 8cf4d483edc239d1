#!/usr/bin/env bash
# Builds the state reader's fuzz target with clang, libFuzzer and the address
# and undefined-behaviour sanitizers in ./build-fuzz, and runs it.
#
#   scripts/fuzz.sh --ci           replay the seed corpus, then fuzz for 60 s
#                                  (what CTest runs; new inputs are discarded)
#   scripts/fuzz.sh [seconds]      fuzz for that long (default 3600) on all
#                                  cores but one, keeping what it finds in
#                                  build-fuzz/corpus, next to the seeds
#
# Extra libFuzzer options can be given in ZAV_FUZZ_OPTIONS, the number of
# jobs of a long run in ZAV_FUZZ_JOBS. A crashing input
# is written to build-fuzz/artifacts/; replay it with
#   build-fuzz/tests/fuzz/zav_state_fuzzer <file>
set -euo pipefail
cd "$(dirname "$0")/.."

mode=long
seconds=3600
case "${1:-}" in
    --ci) mode=ci; seconds=60 ;;
    "") ;;
    *) seconds="$1" ;;
esac

build=build-fuzz
seeds=tests/fuzz/corpus

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZAV_BUILD_FUZZ=ON -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target zav_state_fuzzer

fuzzer="$build/tests/fuzz/zav_state_fuzzer"
mkdir -p "$build/artifacts"
common=(-max_len=8192 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/" -print_final_stats=1)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "fuzz: replaying the seed corpus"
"$fuzzer" "${common[@]}" -runs=0 "$seeds"

if [ "$mode" = ci ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    echo "fuzz: fuzzing for ${seconds} s"
    # shellcheck disable=SC2086
    "$fuzzer" "${common[@]}" -max_total_time="$seconds" ${ZAV_FUZZ_OPTIONS:-} "$scratch" "$seeds"
else
    mkdir -p "$build/corpus"
    # libFuzzer writes one log per job into the working folder.
    root=$(pwd)
    fuzzer="$root/$fuzzer"
    common=(-max_len=8192 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$root/$build/artifacts/" -print_final_stats=1)
    cd "$build"
    jobs=${ZAV_FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
    echo "fuzz: fuzzing for ${seconds} s with ${jobs} jobs"
    # shellcheck disable=SC2086
    "$fuzzer" "${common[@]}" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
        ${ZAV_FUZZ_OPTIONS:-} "$root/$build/corpus" "$root/$seeds"
fi
