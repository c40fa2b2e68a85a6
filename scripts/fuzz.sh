#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TREE]: runs each libFuzzer target for SECONDS (default 60) from the seed
# corpus in fuzz/corpus/, as many at once as there are cores. The targets come from TREE, a
# build tree configured by clang with VELMORA_FUZZ=ON (scripts/build.sh asan makes one);
# without it they are built in build-fuzz/ (the engine instrumented for coverage, ASan and
# UBSan, optimised). Findings are written to TREE/fuzz/ and fail the script, after every
# target has run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
tree=${2:-}
if [ -z "$tree" ]; then
  tree=build-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_GUI=OFF >/dev/null
fi
# Every target fuzz/CMakeLists.txt defines: add_executable(fuzz_NAME ...) or a foreach list;
# the names of its tests (add_test(NAME fuzz_...)) are not targets.
mapfile -t targets < <(grep -v 'add_test' fuzz/CMakeLists.txt | grep -ow 'fuzz_[a-z0-9_]\+' | sort -u)
cmake --build "$tree" --target "${targets[@]}" -j "$(nproc)"

# Runs one target; its output goes to TREE/fuzz/TARGET.log and its exit status to .status.
run_target() {
  local target=$1 seeds=fuzz/corpus/${1#fuzz_} work=$tree/fuzz/corpus-$1 log=$tree/fuzz/$1.log
  mkdir -p "$work" "$seeds"
  local rc=0
  UBSAN_OPTIONS=print_stacktrace=1 "$tree/fuzz/$target" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$tree/fuzz/$target-" "$work" "$seeds" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$log.status"
}

jobs_at_once=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
  run_target "$target" &
done
wait

# A line each tells how it went; the log's tail is shown for a target that found something.
status=0
for target in "${targets[@]}"; do
  log=$tree/fuzz/$target.log
  rc=$(cat "$log.status" 2>/dev/null || echo "no status")
  if [ "$rc" = 0 ]; then
    echo "$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || echo done), no finding"
  else
    echo "$target: FAILED (exit $rc); the end of $log:"
    tail -n 80 "$log"
    status=1
  fi
done
exit $status
