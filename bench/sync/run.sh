#!/usr/bin/env bash
# Mod synchronisation benchmark: 50 mods of 1-8 MB on a loopback server. A first sync into
# an empty mod folder against curl fetching the same 50 URLs one after another, and a
# second sync with every mod present (hashing only) against sha256sum of the same files one
# after another. The data lives in the build folder.
#   bench/sync/run.sh [build-folder]      RUNS=5 to change the number of runs
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-bench}
runs=${RUNS:-5}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_BENCH=ON \
  -DVK_BUILD_TESTS=OFF -DVK_BUILD_SHELL=OFF >/dev/null
if ! log=$(cmake --build "$build" --target sync_bench 2>&1); then echo "$log"; exit 1; fi
"$build/bench/sync/sync_bench" "$build/bench-sync" "$runs"
