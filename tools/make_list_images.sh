#!/usr/bin/env bash
# Makes the two disk images the device-list test attaches as loop devices, under
# tests/data/list/: a FAT32 volume and an NTFS volume, each in the first partition of an MBR
# made by sfdisk, with the labels the test expects. Needs: fdisk (sfdisk), dosfstools,
# ntfs-3g (mkntfs), gzip.
set -euo pipefail

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/list}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

partition() {  # IMAGE SIZE TYPE
  truncate -s "$2" "$1"
  sfdisk --quiet --no-reread --no-tell-kernel "$1" <<TABLE
label: dos
label-id: 0x0ddba11
unit: sectors
start=2048, type=$3
TABLE
}

# FAT32 in a 40 MiB disk: the partition holds 79,872 sectors.
img=$work/list_fat32.img
partition "$img" 40M c
mkfs.vfat --invariant -F 32 -s 1 -n LISTFAT32 --offset=2048 "$img" $((79872 / 2)) >/dev/null 2>&1
gzip -n -9 -c "$img" >"$out/list_fat32.img.gz"

# NTFS in a 16 MiB disk: mkntfs formats a volume file that is then put into the partition.
img=$work/list_ntfs.img
partition "$img" 16M 7
truncate -s $((30720 * 512)) "$work/ntfs.vol"
mkntfs --quiet --fast --force --no-indexing --sectors-per-track 63 --heads 255 --partition-start 2048 \
  --label LISTNTFS "$work/ntfs.vol" >/dev/null 2>&1
dd if="$work/ntfs.vol" of="$img" bs=512 seek=2048 conv=notrunc status=none
gzip -n -9 -c "$img" >"$out/list_ntfs.img.gz"
