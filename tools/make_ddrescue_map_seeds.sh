#!/usr/bin/env bash
# Writes the seed corpus of the ddrescue map fuzz target (fuzz/corpus/ddrescue_map): maps made
# by GNU ddrescue and ddrescuelog themselves (a finished copy, a copy cut short, maps made
# from block lists with bad and rescued areas).
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/ddrescue_map
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 100000 /dev/zero | tr '\0' 'v' >"$work/source"
ddrescue -q "$work/source" "$work/copy1" "$work/finished.map"
ddrescue -q -s 30000 "$work/source" "$work/copy2" "$work/cut.map"
printf '3\n4\n10\n' | ddrescuelog -b512 -s 16384 -c+- "$work/bad.map"
seq 0 2 200 | ddrescuelog -b512 -s 131072 -c-+ "$work/scattered.map"
for name in finished cut bad scattered; do
  # The time stamps and the temporary paths would make every run's seeds differ.
  grep -v '^# \(Start time\|Current time\|Command line\)' "$work/$name.map" >"$out/$name.map"
done
