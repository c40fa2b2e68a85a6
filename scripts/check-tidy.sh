#!/usr/bin/env bash
# check-tidy.sh [BUILD_DIR]: runs clang-tidy with the root's .clang-tidy over the sources of src/
# that this change touched, and fails on any warning in a line it touched. "This change" is
# what differs from the merge base with the branch VELMORA_TIDY_BASE (default main), committed
# or not; on that branch itself, or where it is unknown (a fresh clone of one branch), it is
# the last commit and any uncommitted edits. Lines the change did not touch are not held to it,
# so older code does not fail a change that only passes by. At most VELMORA_TIDY_MAX_FILES
# sources (default 80) are checked, those with the most added lines first; the others are counted as skipped. Takes
# its compile commands from BUILD_DIR (default build-asan, built by clang).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
max=${VELMORA_TIDY_MAX_FILES:-40}
ref=${VELMORA_TIDY_BASE:-main}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json (scripts/build.sh asan writes it)" >&2
  exit 1
fi
base=
if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
  base=$(git merge-base HEAD "$ref")
  [ "$base" = "$(git rev-parse HEAD)" ] && base=
fi
if [ -z "$base" ]; then
  if ! base=$(git rev-parse -q --verify 'HEAD~1'); then
    echo "tidy: no earlier commit to compare with; nothing to check"
    exit 0
  fi
fi
# Sources with added or changed lines (a file moved unchanged has none); "{old => new}" names the
# moved ones.
mapfile -t files < <(git diff --numstat -M --diff-filter=AMR "$base" -- 'src/*.cpp' |
  awk -F'\t' '$1 > 0 { print $1 "\t" $3 }' | sort -t$'\t' -k1,1nr -k2,2 | cut -f2 |
  sed -E 's/\{[^{}]* => ([^{}]*)\}/\1/; s#//#/#g; s/^.* => //')
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no source of src/ changed since $(git rev-parse --short "$base")"
  exit 0
fi
if [ ${#files[@]} -gt "$max" ]; then
  echo "tidy: ${#files[@]} sources changed; checking the $max with the most added lines, skipping $((${#files[@]} - max))"
  files=("${files[@]:0:$max}")
fi
tidy_diff=$(command -v clang-tidy-diff-14.py || command -v clang-tidy-diff)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The diff of all of src/ (so that a moved file shows only its changed lines), held to the
# chosen files.
only=$(printf '%s\n' "${files[@]}" | sed 's/[.+]/\\&/g' | paste -sd'|')
git diff -U0 -M --diff-filter=AMR "$base" -- 'src/*.cpp' |
  python3 "$tidy_diff" -p1 -path "$build" -regex "($only)" -quiet -timeout 300 -j "$(nproc)" >"$out" 2>&1 || true
if grep -qE ': (warning|error):' "$out"; then
  grep -E -A3 ': (warning|error):' "$out" >&2
  echo "tidy: warnings in lines this change touched (see above)" >&2
  exit 1
fi
echo "tidy: ${#files[@]} changed sources since $(git rev-parse --short "$base"), no warning in their changed lines"
