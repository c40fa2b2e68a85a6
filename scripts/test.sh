#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree (g++, warnings as errors) and the
# sanitizer tree (clang, ASan + UBSan, with the libFuzzer targets), runs every test in the
# sanitizer tree, builds the threaded scan and save tests under ThreadSanitizer and runs them
# (scripts/tsan.sh, build-tsan/), checks the installation, the include layers, clang-tidy on the
# changed lines and the formatting, then runs each libFuzzer target briefly
# (VELMORA_FUZZ_SECONDS, default 10 s each) and scans a few hundred damaged images
# (VELMORA_DAMAGED_IMAGES, default 300). Ends with what failed, if anything (each failed test's
# last output lines), and one
# line: "tests: N passed, N failed". VELMORA_TESTS=ON also builds and runs the tests optimised.
# Every tree precompiles the headers its sources share (VELMORA_PCH), which shortens a 2-core
# machine's builds by minutes.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
scripts/build.sh release || exit 1
scripts/build.sh asan || exit 1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0
failed=0
status=0
failures=()
report=$(mktemp)
trap 'rm -f "$report"' EXIT

# The last lines each failed test of DIR printed, from ctest's log of the run, kept for the end
# of the output, where a CI log's tail shows them.
note_failed_tests() {
  local dir=$1 list=$1/Testing/Temporary/LastTestsFailed.log name
  [ -s "$list" ] || return 0
  while IFS=: read -r _ name; do
    failures+=("test $name ($dir)")
    {
      echo "---- last output of $name ($dir)"
      awk -v t="$name" '
        /^[0-9]+\/[0-9]+ Testing: / { inside = ($3 == t); next }
        inside && /^<end of output>/ { inside = 0 }
        inside { line[n++ % 60] = $0 }
        END { for (i = (n > 60 ? n - 60 : 0); i < n; i++) print line[i % 60] }' \
        "$dir/Testing/Temporary/LastTest.log"
    } >>"$report"
  done <"$list"
}

# Runs one checking step; counts it and names it at the end when it fails.
step() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
    failures+=("$name")
  fi
}

dirs=(build-asan)
[ "${VELMORA_TESTS:-OFF}" = ON ] && dirs=(build build-asan)
for dir in "${dirs[@]}"; do
  echo "== tests in $dir"
  log=$(mktemp)
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  # A test that fails is run once more: the wizard's end-to-end run drives real windows under
  # a virtual display, and a loaded machine has made it miss a dialog now and then. A test
  # that fails twice fails the run; a retried one shows in the log.
  ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --repeat until-pass:2 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  # "100% tests passed, 0 tests failed out of 412"
  if line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1); then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    note_failed_tests "$dir"
  else
    status=1
    failures+=("ctest in $dir printed no summary")
  fi
  rm -f "$log"
done
# The serial-against-parallel scan, the scan driver's controller groups, the read-ahead cache's
# reader thread and the writer's save workers, under ThreadSanitizer; its failed tests are listed
# like those above.
rm -f build-tsan/Testing/Temporary/LastTestsFailed.log
step threads scripts/tsan.sh
note_failed_tests build-tsan
# cmake --install, the desktop validators and the Debian package, from the optimised tree.
step installation scripts/check-install.sh build
step layers scripts/check-layers.sh
# clang-tidy over the lines of src/ this change touched (scripts/check-tidy.sh says which).
step tidy scripts/check-tidy.sh build-asan
step formatting scripts/check-format.sh
step fuzzing scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-10}" build-asan
# A bounded run of the damaged-image campaign: the real-tool images of tests/data/, damaged
# structure by structure, scanned by the sanitizer build with a time limit per image.
step damaged-images python3 tools/damage_campaign.py --velmora build-asan/src/cli/velmora \
  --images "${VELMORA_DAMAGED_IMAGES:-300}" --timeout 60

if [ ${#failures[@]} -gt 0 ]; then
  echo "== what failed"
  cat "$report"
  printf 'failed: %s\n' "${failures[@]}"
fi
echo "tests: $passed passed, $failed failed"
exit $status
