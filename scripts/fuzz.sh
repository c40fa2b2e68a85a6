#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang in build-fuzz/ (the whole engine
# instrumented for coverage, ASan and UBSan) and runs each for SECONDS (default 60) from the
# seed corpus in fuzz/corpus/. Findings are written to build-fuzz/fuzz/ and fail the script,
# after every target has run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
# Every target fuzz/CMakeLists.txt defines: add_executable(fuzz_NAME ...) or a foreach list.
mapfile -t targets < <(grep -ow 'fuzz_[a-z0-9_]*' fuzz/CMakeLists.txt | sort -u)
cmake --build build-fuzz --target "${targets[@]}" -j "$(nproc)"
# Each target's output goes to build-fuzz/fuzz/TARGET.log; a line tells how it went, and the
# log's tail is shown for a target that found something.
status=0
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/${target#fuzz_}
  work=build-fuzz/fuzz/corpus-$target
  log=build-fuzz/fuzz/$target.log
  mkdir -p "$work" "$seeds"
  if UBSAN_OPTIONS=print_stacktrace=1 build-fuzz/fuzz/"$target" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/fuzz/"$target"- "$work" "$seeds" >"$log" 2>&1; then
    echo "$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || echo done), no finding"
  else
    echo "$target: FAILED (exit $?); the end of $log:"
    tail -n 80 "$log"
    status=1
  fi
done
exit $status
