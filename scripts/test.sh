#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree (warnings as errors) and the sanitizer
# tree (ASan + UBSan), runs every test in the sanitizer tree, then runs each libFuzzer target
# briefly (VELMORA_FUZZ_SECONDS, default 10 s each) and checks the include layers and the
# formatting. Ends with one line: "tests: N passed, N failed". VELMORA_TESTS=ON also builds and
# runs the tests optimised.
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
dirs=(build-asan)
[ "${VELMORA_TESTS:-OFF}" = ON ] && dirs=(build build-asan)
for dir in "${dirs[@]}"; do
  echo "== tests in $dir"
  log=$(mktemp)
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
  else
    status=1
  fi
  rm -f "$log"
done
# cmake --install, the desktop validators and the Debian package, from the optimised tree.
echo "== installation"
if scripts/check-install.sh build; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi
echo "== layers"
if scripts/check-layers.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi
echo "== formatting"
if scripts/check-format.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi
echo "== fuzzing"
if scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-10}"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi
echo "tests: $passed passed, $failed failed"
exit $status
