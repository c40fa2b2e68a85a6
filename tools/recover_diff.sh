#!/usr/bin/env bash
# Runs `velmora recover` with two builds over the same test cards and diffs what they save:
# the recovered tree (every file's path, size, modification time and SHA-256, every folder)
# and the reports (report.json, report.csv, and the run's `--json` summary), with the paths
# and times of the run itself taken out. For a change that must not alter behaviour.
#
#   tools/recover_diff.sh OLD_VELMORA NEW_VELMORA [CARD...]
#
# Each card runs twice per build: with the default options and with --raw-only. A CARD is an
# image below tests/data/ (made by the tools/ scripts and kept compressed there), named
# without ".img.gz", or "camera:NAME" for a card that tools/make_camera_card.sh makes now
# (root, loop devices and FUSE needed). Without CARDs a set covering FAT12, FAT16, FAT32,
# exFAT, NTFS, carving and damaged cards is used. Prints one line per card and mode, the
# differences where there are any, and exits 1 when anything differs.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: tools/recover_diff.sh OLD_VELMORA NEW_VELMORA [CARD...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
data="$here/tests/data"
cards=("$@")
if [ ${#cards[@]} -eq 0 ]; then
  cards=(
    partitions/floppy_fat12      # FAT12 floppy
    fat/card_fat16               # FAT16 card with deleted files
    fat/mbr_fat32                # FAT32 behind an MBR
    fat/reformatted_fat16        # reformatted: folders rebuilt as DIR<n>
    fat/zeroed_fat32             # damaged: boot sectors and table gone
    fragmented/fragmented_fat32  # fragmented pictures on FAT32
    exfat/exfat_mbr              # exFAT behind an MBR
    exfat/exfat_zeroed           # damaged exFAT
    exfat/quickformat_exfat      # exFAT after a quick format
    ntfs/ntfs_files              # NTFS with deleted files
    ntfs/ntfs_zeroed_boot        # damaged: NTFS boot sector gone
    ntfs/ntfs_carve              # NTFS with carved files in free clusters
    carving/raw_corpus           # carving: files with no file system
    carving/fat32_corpus         # carving inside FAT32
    lostpart/deleted_logical     # a deleted logical partition
    failing/card_dir_into_data   # damaged: a folder entry pointing into file data
    demo/card                    # the demo card
    camera:fat12_4k              # camera card made now: FAT12, folders of 500
  )
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-recover-diff-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Files the card gives no time (carved ones) are stamped with the time they are written: a
# modification time after this is the run's own and is left out.
started=$(date +%s)

# The recovered tree below $1: one line per folder and file, in path order.
listing() {
  (cd "$1" && find . -mindepth 1 ! -name report.json ! -name report.csv -printf '%y %P\n' | LC_ALL=C sort |
    while read -r kind path; do
      if [ "$kind" = f ]; then
        local mtime
        mtime=$(stat -c %Y "$path")
        [ "$mtime" -lt "$started" ] || mtime=run
        printf 'f %s %s %s %s\n' "$path" "$(stat -c %s "$path")" "$mtime" "$(sha256sum <"$path" | cut -d' ' -f1)"
      else
        printf '%s %s\n' "$kind" "$path"
      fi
    done)
}

# A report with the run's own paths (source image, destination) replaced by names, and the
# run's timings dropped.
normalise() {
  sed -e "s#$2#SOURCE#g" -e "s#$3#DEST#g" "$1" |
    grep -v -E '"(seconds|scanSeconds|buildSeconds|saveSeconds|elapsed|started|finished)":' || true
}

run() {  # run BINARY IMAGE OUT MODE
  local flags=()
  [ "$4" = raw-only ] && flags=(--raw-only)
  local status=0
  "$1" recover "${flags[@]}" --quiet --json "$3.json" "$2" --to "$3" >"$3.out" 2>"$3.err" </dev/null ||
    status=$?
  echo "exit $status"
}

differ=0
for card in "${cards[@]}"; do
  image="$work/card.img"
  rm -f "$image" "$work"/card.truth.tsv
  if [[ "$card" == camera:* ]]; then
    bash "$here/tools/make_camera_card.sh" "${card#camera:}" "$work" >/dev/null
  else
    gzip -dc "$data/$card.img.gz" >"$image"
  fi
  for mode in default raw-only; do
    for side in old new; do
      binary=$old
      [ $side = new ] && binary=$new
      out="$work/$side"
      rm -rf "$out" "$out".*
      run "$binary" "$image" "$out" "$mode" >"$work/$side.status"
      {
        cat "$work/$side.status"
        echo "== tree"
        [ -d "$out" ] && listing "$out"
        for report in report.json report.csv; do
          echo "== $report"
          [ -f "$out/$report" ] && normalise "$out/$report" "$image" "$out"
        done
        echo "== --json"
        [ -f "$out.json" ] && normalise "$out.json" "$image" "$out"
        echo "== stderr"
        normalise "$out.err" "$image" "$out"
      } >"$work/$side.summary"
    done
    files=$(grep -c '^f ' "$work/new.summary" || true)
    if diff -u "$work/old.summary" "$work/new.summary" >"$work/diff"; then
      printf '%-30s %-9s same   (%s files, %s)\n' "$card" "$mode" "$files" "$(cat "$work/new.status")"
    else
      differ=1
      printf '%-30s %-9s DIFFERS\n' "$card" "$mode"
      head -40 "$work/diff"
    fi
  done
done
exit $differ
