#!/usr/bin/env bash
# Makes the FAT test images under tests/data/fat/ with mkfs.vfat and mtools (nothing is
# mounted), gzips them, and writes beside each image a golden dump of what it holds:
#
#   STATE<TAB>PATH<TAB>SIZE<TAB>SHA256<TAB>MTIME
#
# STATE is "live", "deleted" (deleted last, so its clusters are free and intact: a reader
# must recover it byte for byte) or "overwritten" (deleted early; later files took its
# clusters, so only its name may survive). PATH is the path a reader shows: a deleted 8.3
# entry has lost its first character, which shows as '#'; a deleted long name stays whole.
# MTIME is the modification time in the volume's local time (the images are made with
# TZ=UTC), as mdir lists it, with the seconds we gave.
#
# Needs: dosfstools (mkfs.vfat), mtools, fdisk (sfdisk), coreutils, gzip.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/fat}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

img=""      # the image being filled
offset=0    # byte offset of its volume
gold=""     # its golden dump (unsorted until finish)
fat32=0     # whether to clear the FAT32 free-cluster hint before each write
tick=0      # every file gets its own modification time

drive() { printf '%s@@%s' "$img" "$offset"; }

# Forget the FAT32 FSInfo "next free cluster" hint (offset 492 of sector 1), so that mtools
# searches from cluster 2 and fills holes left by deleted files, as a camera does.
forget_hint() {
  [ "$fat32" = 1 ] || return 0
  printf '\377\377\377\377' | dd of="$img" bs=1 seek=$((offset + 512 + 492)) conv=notrunc status=none
}

# Content unique at every position, so a cluster read from the wrong place never matches.
content() {  # FILE SEED SIZE
  seq -f "$2 line %08g" 1 $(($3 / 10 + 1)) >"$1"
  truncate -s "$3" "$1"
}

# put PATH SIZE [SHOWN_PATH]: copies a new file to PATH with its own mtime.
put() {
  local path=$1 size=$2 src="$work/src"
  tick=$((tick + 1))
  local when
  when=$(date -u -d "2021-03-04 05:06:08 UTC + $((tick * 3726)) seconds" '+%Y-%m-%d %H:%M:%S')
  content "$src" "$path" "$size"
  touch -d "$when UTC" "$src"
  forget_hint
  mcopy -m -i "$(drive)" "$src" "::$path"
  printf 'live\t%s\t%s\t%s\t%s\n' "$path" "$size" "$(sha256sum <"$src" | cut -d' ' -f1)" "$when" >>"$gold"
}

folder() { mmd -i "$(drive)" "::$1"; }

# rm_file PATH STATE SHOWN_PATH: deletes with mdel and rewrites the golden line.
rm_file() {
  mdel -i "$(drive)" "::$1"
  mark_deleted "$1" "$2" "$3"
}

mark_deleted() {  # PATH STATE SHOWN_PATH
  awk -F'\t' -v OFS='\t' -v p="$1" -v s="$2" -v n="$3" '$2 == p && $1 == "live" { $1 = s; $2 = n } { print }' \
    "$gold" >"$gold.tmp"
  mv "$gold.tmp" "$gold"
}

# Every live file's date and hh:mm as mdir lists it must match the golden line.
check_times() {
  local state path size sum when dir base
  while IFS=$'\t' read -r state path size sum when; do
    [ "$state" = live ] || continue
    dir=$(dirname "$path"); base=$(basename "$path")
    local listed
    [ "$dir" = . ] && dir=/
    # mdir shows a long name at the end of its line, an 8.3 name as "NAME     EXT".
    listed=$(mdir -i "$(drive)" "::$dir" | grep -F -- " $base" | head -n1 || true)
    if [ -z "$listed" ]; then
      listed=$(mdir -i "$(drive)" "::$dir" | grep -E -- "^${base%.*} +${base##*.} " | head -n1 || true)
    fi
    local day=${when% *} hm=${when#* }
    hm=${hm%:*}; hm=${hm#0}
    if ! grep -qF -- "$day" <<<"$listed" || ! grep -qE -- "(^| )$hm( |$)" <<<"$listed"; then
      echo "mdir disagrees about $path: $listed (wanted $when)" >&2
      exit 1
    fi
  done <"$gold"
}

start_image() {  # NAME OFFSET_SECTORS FAT32
  img=$work/$1.img; offset=$(($2 * 512)); gold=$out/$1.golden.tsv; fat32=$3; tick=0
  : >"$gold"
}

finish() {
  check_times
  sort -t$'\t' -k2,2 -o "$gold" "$gold"
  gzip -n -9 -c "$img" >"$out/$(basename "$img").gz"
}

# Fuzz seeds: the floppy's first 40 KiB (boot sector, both FATs, the root directory and the
# first clusters) for the volume target, its root directory region for the directory target.
seed() {
  local corpus
  corpus=$(cd "$out/../../.." && pwd)/fuzz/corpus
  mkdir -p "$corpus/fat_boot_sector" "$corpus/fat_directory"
  head -c 40960 "$1" >"$corpus/fat_boot_sector/$(basename "$1" .img).bin"
  dd if="$1" of="$corpus/fat_directory/$(basename "$1" .img)_root.bin" bs=512 skip=19 count=14 status=none
}

# The common content: long names, nested folders, fragmented files, files deleted with mdel
# and a folder deleted with mdeltree. CLUSTER is the cluster size in bytes.
fill() {  # CLUSTER
  local k=$1
  put README.TXT 1000
  put "Long File Name Document.txt" $((k * 2 + 77))
  folder DOCS
  folder DOCS/2024
  folder "DOCS/2024/Quarterly Reports"
  put "DOCS/2024/Quarterly Reports/Summary of the first quarter.txt" $((k * 3 + 5))
  put DOCS/2024/NOTES.TXT 300
  put DOCS/EMPTY.DAT 0
  # Fragmentation: three neighbours, the middle one deleted, then a larger file that starts
  # in the hole and continues after the third.
  put FRAG_A.BIN $((k * 2))
  put FRAG_B.BIN $((k * 2))
  put FRAG_C.BIN $((k * 2))
  rm_file FRAG_B.BIN overwritten "#RAG_B.BIN"
  put "Fragmented Video.bin" $((k * 5 + 123))
  put FRAG_D.BIN $((k * 1))
  rm_file FRAG_A.BIN overwritten "#RAG_A.BIN"
  put "Second Fragmented.bin" $((k * 4 + 9))
  # A folder that grows cluster by cluster between file writes, so its chain is fragmented
  # and long names straddle the ends of its clusters (16 entries a cluster at 512 bytes).
  folder "Many Names"
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    put "Many Names/Long name number $i of this folder.txt" $((100 + i))
  done
  # Deleted last, on clusters nobody takes again.
  folder OLD
  put OLD/KEEP1.TXT $((k + 10))
  put OLD/KEEP2.TXT 700
  put DELME.TXT $((k * 2 + 3))
  put "Deleted Long Name.txt" $((k + 400))
  put DOCS/2024/GONE.JPG $((k * 3))
  rm_file DELME.TXT deleted "#ELME.TXT"
  rm_file "Deleted Long Name.txt" deleted "Deleted Long Name.txt"
  rm_file DOCS/2024/GONE.JPG deleted "DOCS/2024/#ONE.JPG"
  mdeltree -i "$(drive)" ::OLD
  mark_deleted OLD/KEEP1.TXT deleted "#LD/#EEP1.TXT"
  mark_deleted OLD/KEEP2.TXT deleted "#LD/#EEP2.TXT"
}

# (a) A 1.44 MB floppy, FAT12, 512-byte clusters.
start_image floppy_fat12 0 0
truncate -s 1440K "$img"
mkfs.vfat --invariant -F 12 -n FLOPPY "$img" >/dev/null
fill 512
finish
seed "$img"

# (b) A 32 MiB card, FAT16 with 2 KiB clusters.
start_image card_fat16 0 0
truncate -s 32M "$img"
mkfs.vfat --invariant -F 16 -s 4 -n "CARD16" "$img" >/dev/null
fill 2048
finish

# (c) A disk with an MBR whose one partition (type 0x0C) holds FAT32 at sector 8192,
# 512-byte clusters (FAT32 needs at least 65,525 clusters).
start_image mbr_fat32 8192 1
truncate -s 48M "$img"
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
unit: sectors
start=8192, size=90112, type=c
TABLE
mkfs.vfat --invariant -F 32 -s 1 -n "MBR CARD 1" --offset=8192 "$img" $((90112 / 2)) >/dev/null 2>&1
fill 512
finish

# (d) A bare FAT32 volume with 1 KiB clusters and no partition table.
start_image bare_fat32 0 1
truncate -s 70M "$img"
mkfs.vfat --invariant -F 32 -s 2 -n "BARE32" "$img" >/dev/null
fill 1024
finish
