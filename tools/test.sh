#!/usr/bin/env bash
# Builds the engine and runs every test, each kind in a build tree of its own:
#   tools/test.sh          the two runs below, one after the other (what continuous integration runs)
#   tools/test.sh address  AddressSanitizer and UndefinedBehaviorSanitizer (Clang 14), every test
#                          (each program in shards of many tests a process) and every fuzz
#                          target's seed corpus
#   tools/test.sh gcc      GCC's release build without sanitizers, every test in a process of its
#                          own and every test program whole
#   tools/test.sh thread   ThreadSanitizer (Clang 14)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-all}
case "$kind" in
  all | address | thread | gcc) ;;
  *) echo "usage: tools/test.sh [address|gcc|thread]" >&2; exit 2 ;;
esac

"$top/tools/setup.sh"
export CCACHE_DIR=${CCACHE_DIR:-$top/build/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Trees of other checkouts share the cache: debug objects are not keyed on the build folder.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# No test opens a window on a desktop: SDL's dummy video driver (the sample host's runs choose the
# offscreen one).
export SDL_VIDEODRIVER=dummy

# Configures, builds and tests one tree: its folder, then its CMake settings.
run() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
}

# The sanitizer trees: the tree's folder, the sanitizer, and how each test program runs (see
# tests/CMakeLists.txt). They build no benchmarks: the release tree compiles those.
clang_tree() {
  run "$top/build/$1" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE="$2" -DENGINE_TEST_RUNS="$3" -DENGINE_BUILD_BENCH=OFF
}

# The release tree runs every test in a process of its own and every program whole.
gcc_tree() {
  run "$top/build/gcc" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DENGINE_SANITIZE= \
    -DENGINE_TEST_RUNS=each
}

case "$kind" in
  all)
    clang_tree asan address shards
    gcc_tree
    ;;
  address) clang_tree asan address shards ;;
  thread) clang_tree tsan thread each ;;
  gcc) gcc_tree ;;
esac
