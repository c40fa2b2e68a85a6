#!/usr/bin/env bash
# leaves_no_files.sh CORPUS TARGET...: runs each fuzz target for a few hundred inputs (its
# seeds, then mutations into a scratch corpus) in an empty working folder, and fails when a
# target left anything in that folder.
set -euo pipefail
corpus=$1
shift
status=0
for target in "$@"; do
  name=$(basename "$target")
  work=$(mktemp -d)
  mkdir "$work/cwd" "$work/corpus"
  seeds=$corpus/${name#fuzz_}
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/corpus/"
  (cd "$work/cwd" && "$target" -runs=300 -max_total_time=20 "$work/corpus" >"$work/log" 2>&1) || {
    echo "$name failed:"; tail -20 "$work/log"; status=1
  }
  left=$(ls -A "$work/cwd")
  if [ -n "$left" ]; then
    echo "$name left in its working folder: $left"
    status=1
  fi
  rm -rf "$work"
done
exit $status
