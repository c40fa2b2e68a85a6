#!/usr/bin/env bash
# Makes the whole-device search's FAT test images under tests/data/fat/ with mkfs.vfat and
# mtools (nothing is mounted), gzips them, and writes beside each a golden dump in the
# format of make_fat_images.sh:
#
#   STATE<TAB>PATH<TAB>SIZE<TAB>SHA256<TAB>MTIME
#
# PATH is the path the file had on the card. Names that the damage erased (a folder whose
# entry was in the wiped root, the root itself) come back as reconstructed folders; a
# reader compares the surviving part of the path. STATE is "live" for a file written and
# never deleted, "deleted" for one deleted with mdel after every write (its clusters are
# intact), named as a reader shows it ('#' for the lost first character of an 8.3 name).
#
#   reformatted_fat16: a 32 MiB card (FAT16, 2 KiB clusters) filled with folders and
#     files, then quick-formatted again by mkfs.vfat with the same geometry: the new root
#     and FATs are empty, the old folders' clusters are untouched. The golden dump lists the
#     files inside folders (those in the old root are gone with it).
#   zeroed_fat32: a 72 MiB disk with an MBR whose one partition (type 0x0C, sector 2048)
#     holds FAT32 with 1 KiB clusters; after writing, the MBR, the boot sector and the
#     backup boot sector are zeroed. Every file is listed.
#
# Needs: dosfstools (mkfs.vfat), mtools, fdisk (sfdisk), coreutils, gzip.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/fat}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

img="" offset=0 gold="" tick=0

drive() { printf '%s@@%s' "$img" "$offset"; }

# Content unique at every position, so a cluster read from the wrong place never matches.
content() {  # FILE SEED SIZE
  seq -f "$2 line %08g" 1 $(($3 / 10 + 1)) >"$1"
  truncate -s "$3" "$1"
}

put() {  # PATH SIZE
  local path=$1 size=$2 src="$work/src" when
  tick=$((tick + 1))
  when=$(date -u -d "2022-06-07 08:09:10 UTC + $((tick * 4112)) seconds" '+%Y-%m-%d %H:%M:%S')
  content "$src" "$path" "$size"
  touch -d "$when UTC" "$src"
  mcopy -m -i "$(drive)" "$src" "::$path"
  printf 'live\t%s\t%s\t%s\t%s\n' "$path" "$size" "$(sha256sum <"$src" | cut -d' ' -f1)" "$when" >>"$gold"
}

folder() { mmd -i "$(drive)" "::$1"; }

rm_file() {  # PATH SHOWN_PATH
  mdel -i "$(drive)" "::$1"
  awk -F'\t' -v OFS='\t' -v p="$1" -v n="$2" '$2 == p && $1 == "live" { $1 = "deleted"; $2 = n } { print }' \
    "$gold" >"$gold.tmp"
  mv "$gold.tmp" "$gold"
}

start_image() {  # NAME OFFSET_SECTORS
  img=$work/$1.img; offset=$(($2 * 512)); gold=$out/$1.golden.tsv; tick=0
  : >"$gold"
}

finish() {
  sort -t$'\t' -k2,2 -o "$gold" "$gold"
  gzip -n -9 -c "$img" >"$out/$(basename "$img").gz"
}

# Folders two and three deep, long and short names, a file deleted last. No file is
# written after a deletion, so every file lies in one piece.
fill() {  # CLUSTER
  local k=$1
  put ROOT1.TXT 900
  put "Root Long Name.txt" $((k + 33))
  folder PHOTOS
  folder PHOTOS/2022
  folder "PHOTOS/2022/Summer Holiday"
  put "PHOTOS/2022/Summer Holiday/Beach at noon.txt" $((k * 3 + 17))
  put "PHOTOS/2022/Summer Holiday/IMG_0001.TXT" $((k * 2))
  put PHOTOS/2022/LIST.TXT 420
  put PHOTOS/INDEX.TXT $((k + 1))
  folder MUSIC
  put MUSIC/TRACK01.TXT $((k * 4 + 5))
  put "MUSIC/A rather long track title.txt" 1500
  folder DOCS
  folder DOCS/WORK
  put DOCS/WORK/PLAN.TXT $((k * 2 + 9))
  put DOCS/GONE.TXT $((k + 100))
  put DOCS/STAY.TXT 77
  rm_file DOCS/GONE.TXT "DOCS/#ONE.TXT"
}

# (a) Filled, then quick-formatted again with the same geometry.
start_image reformatted_fat16 0
truncate -s 32M "$img"
mkfs.vfat --invariant -F 16 -s 4 -n "OLDCARD" "$img" >/dev/null
fill 2048
mkfs.vfat --invariant -F 16 -s 4 -n "NEWCARD" "$img" >/dev/null
# The old root went with the format: only files inside folders can come back.
awk -F'\t' 'index($2, "/") > 0' "$gold" >"$gold.tmp" && mv "$gold.tmp" "$gold"
finish

# (b) MBR + FAT32 whose MBR, boot sector and backup boot sector are zeroed.
start_image zeroed_fat32 2048
truncate -s 72M "$img"
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
unit: sectors
start=2048, size=145408, type=c
TABLE
mkfs.vfat --invariant -F 32 -s 2 -n "ZEROED" --offset=2048 "$img" $((145408 / 2)) >/dev/null 2>&1
fill 1024
for sector in 0 2048 2054; do
  dd if=/dev/zero of="$img" bs=512 seek=$sector count=1 conv=notrunc status=none
done
finish
