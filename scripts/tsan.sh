#!/usr/bin/env bash
# Builds the scan's threaded tests under ThreadSanitizer in build-tsan/ and runs them: the
# serial-against-parallel scan comparison, the scan driver's two controller groups, and the
# window-reader and span-search equivalence tests (the read-ahead cache's reader thread beside
# the readers), and the recovery writer's tests (files read ahead on a thread of their own, and
# saves on several workers). Prints the time it took.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
targets=(parallel_scan_test scan_framework_test velmora_raw_analysers_test recover_tests)
cmake -S . -B build-tsan -G Ninja -DVELMORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON \
  -DVELMORA_BENCH=OFF -DVELMORA_GUI=OFF >/dev/null
cmake --build build-tsan -j "$(nproc)" --target "${targets[@]}"
built=$(date +%s)
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
status=0
ctest --test-dir build-tsan -j "$(nproc)" --output-on-failure -R '^(parallel_scan_test|scan_framework_test|velmora_raw_analysers_test|recover_tests)' ||
  status=1
echo "tsan: build $((built - start)) s, tests $(($(date +%s) - built)) s"
exit $status
