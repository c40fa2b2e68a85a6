#!/usr/bin/env bash
# make_session_seeds.sh [VELMORA]: writes the seed corpus of the session fuzz target
# (fuzz/corpus/scan_session): sessions that `velmora scan --session` saves for test images
# of each kind (FAT with and without its boot sector, NTFS, exFAT, carving only, the demo card,
# and a scan with a ddrescue map of bad sectors). VELMORA defaults to build/src/cli/velmora.
set -euo pipefail
cd "$(dirname "$0")/.."
velmora=${1:-build/src/cli/velmora}
out=fuzz/corpus/scan_session
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed() {
  local name=$1 image=$2
  shift 2
  gunzip -c "tests/data/$image" >"$work/$name.img"
  rm -f "$work/$name.session"
  "$velmora" scan -q "$work/$name.img" --session "$work/$name.session" "$@" >/dev/null || [ $? -eq 1 ]
  cp "$work/$name.session" "$out/$name.session"
}
seed fat16 fat/card_fat16.img.gz
seed zeroed_fat32 fat/zeroed_fat32.img.gz
seed ntfs ntfs/ntfs_files.img.gz
seed exfat exfat/exfat_mbr.img.gz
seed raw_only carving/raw_corpus.img.gz --raw-only --types jpg,png
printf '0 + 1\n0 0x10000 +\n0x10000 0x2000 -\n' >"$work/bad.map"
seed demo_with_map demo/card.img.gz --map "$work/bad.map"
