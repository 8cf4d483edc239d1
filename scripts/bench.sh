#!/usr/bin/env bash
# Builds the benchmarks in Release (./build-bench) and prints their tables:
# the in-process benchmark (floor, stages, the processor over every mode,
# layout, rate, block size and setting, changes, silence after loud input),
# then the hosting benchmark (open equalisers and our VST 3 beside the floor).
# Installs what it needs, the peer plug-ins included. Extra arguments go to
# the in-process benchmark (--quick: fewer passes).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --bench

# The build's output (the framework's hosting code warns a lot) goes to a
# log, shown only if the build fails.
mkdir -p build-bench
if ! { cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=ON -DZAV_BUILD_PEER_BENCH=ON \
       && cmake --build build-bench --parallel "$(nproc)"; } > build-bench/build.log 2>&1; then
    tail -n 60 build-bench/build.log
    echo "bench: build failed, see build-bench/build.log" >&2
    exit 1
fi

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(uname -sr)"
echo

./build-bench/bench/ZavBench "$@"
echo

# The LV2 host reports every bundle it reads twice; keep its notes out.
"$(find build-bench -type f -name zav_peer_bench -perm -u+x | head -1)" 2> >(grep -v 'Reloading plugin' >&2)
