#!/usr/bin/env bash
# Builds the benchmarks in Release (./build-bench) and prints their tables:
# the in-process benchmark (floor, stages, the processor over every mode,
# layout, rate, block size and setting, changes, silence after loud input),
# then the hosting benchmark (open equalisers and our VST 3 beside the floor).
# Installs what it needs, the peer plug-ins included. Extra arguments go to
# the in-process benchmark (--quick: shorter passes).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --bench

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=ON -DZAV_BUILD_PEER_BENCH=ON
cmake --build build-bench --parallel "$(nproc)"

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(uname -sr)"
echo

./build-bench/bench/ZavBench "$@"
echo

"$(find build-bench -type f -name zav_peer_bench -perm -u+x | head -1)"
