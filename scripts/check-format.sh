#!/usr/bin/env bash
# Fails when a C++ source is not formatted as .clang-format says; `--fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
                                   'fuzz/*.cpp' 'fuzz/*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# Both cores, many files per clang-format process; each misformatted line is reported as
# "FILE:LINE:COLUMN: error: code should be clang-formatted".
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run --Werror 2>"$out" >/dev/null ||
  status=$?
mapfile -t bad < <(sed -n -E 's/^(.*):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' "$out" | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted (run scripts/check-format.sh --fix):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "clang-format failed (status $status):" >&2
  head -n 20 "$out" >&2
  exit 1
fi
echo "formatting: ${#files[@]} files as .clang-format says"
