#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and runs them; arguments go to Google Benchmark
# (for example --benchmark_filter=Archive).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/bench"
"$top/tools/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$top/build/ccache}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target EngineBench
exec "$dir/bin/EngineBench" "$@"
