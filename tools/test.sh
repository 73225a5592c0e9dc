#!/usr/bin/env bash
# Builds the engine with AddressSanitizer and UndefinedBehaviorSanitizer (Clang 14) and runs every
# test and every fuzz target's seed corpus. "tools/test.sh thread" builds and runs under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-address}
case "$kind" in
  address) dir="$top/build/asan" ;;
  thread) dir="$top/build/tsan" ;;
  *) echo "usage: tools/test.sh [address|thread]" >&2; exit 2 ;;
esac

"$top/tools/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$top/build/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

cmake -S "$top" -B "$dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE="$kind" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
