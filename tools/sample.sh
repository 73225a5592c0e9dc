#!/usr/bin/env bash
# Builds the engine, its render back end and the sample host, makes the sample data set and runs
# the host for the given number of frames (default 120), passing further arguments on
# ("--screenshot name.tga").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-120}
# No sound card needed: OpenAL Soft mixes into its null output unless told otherwise.
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
dir="$top/build/release"

"$top/tools/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$top/build/ccache}

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DENGINE_BUILD_TESTS=OFF -DENGINE_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target SampleHost SampleData
cd "$dir/sample"
exec "$dir/bin/SampleHost" "$frames" "${@:2}"
