#!/usr/bin/env bash
# recover_memory.sh [BUILD_DIR] [FILES_PER_FOLDER]: peak memory of `velmora recover` over a
# FAT32 card of many small files, saved whole into a fresh folder with its report.
#
# The card comes from tools/make_fat_many_files.sh (mkfs.vfat + mtools, sparse, 400 folders
# of FILES_PER_FOLDER files; the default 750 gives 300,000 files), made once into
# BUILD_DIR/bench-data and kept there. Each run saves into a fresh folder on the same file
# system as BUILD_DIR and is timed by /usr/bin/time -v, whose "Maximum resident set size"
# is the figure printed, with the seconds, the files saved and the report's size; once on
# two cores (taskset -c 0,1) and once on all. Saving memory should stay flat with the number
# of files: run with a smaller FILES_PER_FOLDER to compare.
#
# Needs: dosfstools, mtools, GNU time, util-linux (taskset).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
per=${2:-750}
velmora=$build/src/cli/velmora
[ -x "$velmora" ] || { echo "no $velmora: build first" >&2; exit 1; }
data=$build/bench-data
mkdir -p "$data"
image=$data/fat32_${per}_per_folder.img
if [ ! -f "$image.counts" ]; then
  echo "making $image ..." >&2
  bash "$here/tools/make_fat_many_files.sh" "$image" "$per" 4G
fi
echo "card: $image ($(tr '\n' ' ' <"$image.counts"))"

run() {
  local label=$1
  shift
  local out
  out=$(mktemp -d "$data/recover-XXXXXX")
  local log=$out.time
  "$@" /usr/bin/time -v "$velmora" recover "$image" -q --no-raw --to "$out/dest" --json "$out/summary.json" \
    >/dev/null 2>"$log" || true
  local rss seconds files bytes
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
  files=$(grep -o '"files": *[0-9]*' "$out/summary.json" | head -1 | grep -o '[0-9]*$')
  bytes=$(stat -c %s "$out/dest/report.json" 2>/dev/null || echo 0)
  printf '%-10s peak %8.1f MB  elapsed %s  files saved %s  report.json %s bytes\n' "$label" \
    "$(echo "$rss / 1024" | bc -l)" "$seconds" "${files:-?}" "$bytes"
  rm -rf "$out" "$log"
}

run "2 cores" taskset -c 0,1
run "all cores" env
