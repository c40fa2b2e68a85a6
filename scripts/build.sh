#!/usr/bin/env bash
# build.sh [release|asan]: configures and builds one tree.
#   release  build/: optimised velmora, engine and benchmarks (tests too with VELMORA_TESTS=ON)
#   asan     build-asan/: everything with the tests and the libFuzzer targets, built by clang
#            under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
case "$kind" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS="${VELMORA_TESTS:-OFF}") ;;
  asan)
    dir=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF)
    export CC=clang CXX=clang++
    # A tree that an older script configured with another compiler is configured afresh.
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$dir/CMakeCache.txt"; then
      rm -rf "$dir"
    fi
    ;;
  *) echo "usage: build.sh [release|asan]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DVELMORA_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
