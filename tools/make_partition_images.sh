#!/usr/bin/env bash
# Makes the partition-table test images under tests/data/partitions/ with the real tools:
# sfdisk (MBR with an extended chain), sgdisk (GPT) and mkfs.vfat (FAT12/16/32), then gzips
# them. The starts and sizes asked for here are the ones tests/data/partitions/README.md lists
# and the tests expect. Needs: fdisk (sfdisk), gdisk (sgdisk), dosfstools, mtools, gzip.
set -euo pipefail

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/partitions}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# mkfs.vfat at a sector offset of a disk image; SIZE_KIB is the file system's own size.
# The cluster size keeps each small volume inside its FAT type's cluster-count range (FAT16
# needs at least 4,085 clusters, FAT12 at most 4,084). mkfs.vfat warns that the image is
# larger than SIZE_KIB; that is intended.
format() {  # IMAGE START_SECTOR SIZE_KIB FAT_BITS LABEL
  local spc=1
  [ "$4" = 12 ] && spc=4
  mkfs.vfat --invariant -F "$4" -s "$spc" -n "$5" --offset="$2" "$1" "$3" 2>&1 >/dev/null |
    { grep -v 'block count mismatch' >&2 || true; }
}

# A small file in a volume, so the trees built from these images are not empty.
put_file() {  # IMAGE START_SECTOR NAME TEXT
  printf '%s\n' "$4" >"$work/file.txt"
  MTOOLS_SKIP_CHECK=1 mcopy -i "$1@@$(($2 * 512))" "$work/file.txt" "::$3"
}

finish() {  # IMAGE
  gzip -n -9 -c "$1" >"$out/$(basename "$1").gz"
}

# (a) MBR: one primary FAT16 partition and an extended partition with three logical drives.
# The third logical drive's file system is smaller than its partition entry.
img=$work/mbr_extended.img
truncate -s 32M "$img"
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
unit: sectors
start=2048, size=16384, type=6
start=18432, size=47104, type=f
start=20480, size=8192, type=1
start=30720, size=8192, type=1
start=40960, size=8192, type=1
TABLE
format "$img" 2048 8192 16 PRIMARY
format "$img" 20480 4096 12 LOGICAL1
format "$img" 30720 4096 12 LOGICAL2
format "$img" 40960 3072 12 LOGICAL3
put_file "$img" 2048 HELLO.TXT "hello from the primary partition"
put_file "$img" 30720 SECOND.TXT "hello from the second logical drive"
finish "$img"

# (b) GPT: a basic-data FAT16 partition and an EFI system partition with FAT12.
img=$work/gpt_two.img
truncate -s 16M "$img"
sgdisk --clear --new=1:2048:18431 --typecode=1:0700 --new=2:18432:26623 --typecode=2:ef00 "$img" >/dev/null
format "$img" 2048 8192 16 GPTDATA
format "$img" 18432 4096 12 GPTEFI
finish "$img"

# (c) A bare FAT32 volume without a partition table, as many cards are formatted.
img=$work/bare_fat32.img
truncate -s 40M "$img"
mkfs.vfat --invariant -F 32 -s 1 -n BAREFAT32 "$img" >/dev/null
put_file "$img" 0 CARD.TXT "a file on a card without a partition table"
finish "$img"

# (d) A bare FAT16 volume and a FAT12 1.44 MB floppy.
img=$work/bare_fat16.img
truncate -s 16M "$img"
mkfs.vfat --invariant -F 16 -s 1 -n BAREFAT16 "$img" >/dev/null
finish "$img"

img=$work/floppy_fat12.img
mkfs.vfat --invariant -C -F 12 -n FLOPPY "$img" 1440 >/dev/null
finish "$img"

ls -l "$out"
