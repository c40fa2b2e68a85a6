#!/usr/bin/env bash
# Makes tests/data/lostpart/deleted_logical.img.gz: a 64 MiB disk whose MBR (sfdisk) holds a
# primary FAT32 partition and an extended partition with two logical ones, NTFS then exFAT
# (mkfs.vfat, mkntfs, mkfs.exfat); files go onto each (mtools; exfat-fuse on a loop device
# for exFAT). Then the last logical partition is deleted with `sfdisk --delete`: its volume
# is untouched but no table lists it. deleted_logical.tsv lists the exFAT files (path, size,
# SHA-256).
#
# Needs: fdisk (sfdisk), dosfstools, mtools, ntfs-3g (mkntfs), exfatprogs, exfat-fuse,
# util-linux (losetup), coreutils, gzip.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/lostpart}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
mnt=$work/mnt
loop=""
cleanup() {
  cd /
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || fusermount -u "$mnt" || true; fi
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"

text() {  # FILE SEED SIZE
  seq -f "$2 line %08g" 1 $(($3 / 10 + 1)) >"$1"
  truncate -s "$3" "$1"
}

img=$work/deleted_logical.img
truncate -s 64M "$img"
# p1 FAT32 at 2048; p2 extended from 73728 to the end; p5 NTFS, p6 exFAT (each logical
# partition's own EBR sits 2048 sectors before it).
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
label-id: 0x5e1d0a6e
unit: sectors
start=2048, size=69632, type=c
start=73728, size=57344, type=5
start=75776, size=18432, type=7
start=96256, size=34816, type=7
TABLE

# FAT32 with a few files (mtools writes straight into the image).
mkfs.vfat --invariant -F 32 -s 1 -h 2048 -n PRIMFAT --offset=2048 "$img" $((69632 / 2)) >/dev/null 2>&1
text "$work/a" fat 5000
mcopy -i "$img@@$((2048 * 512))" "$work/a" ::PRIMARY.TXT

# NTFS, empty but for its metadata.
vol=$work/ntfs.img
truncate -s $((18432 * 512)) "$vol"
mkntfs -F -Q -q -L LOGNTFS -p 75776 -H 255 -S 63 "$vol" >/dev/null 2>&1
dd if="$vol" of="$img" bs=512 seek=75776 conv=notrunc status=none

# exFAT with folders, long names and a file larger than a cluster.
vol=$work/exfat.img
truncate -s $((34816 * 512)) "$vol"
loop=$(losetup -f --show "$vol")
mkfs.exfat -L LOGEXFAT -c 4096 "$loop" >/dev/null
mount.exfat-fuse "$loop" "$mnt"
mkdir -p "$mnt/DCIM/100EXFAT" "$mnt/Documents/2024 reports"
text "$mnt/DCIM/100EXFAT/IMG_0001.JPG" img1 23000
text "$mnt/DCIM/100EXFAT/IMG_0002.JPG" img2 41000
text "$mnt/Documents/2024 reports/Quarterly summary.txt" sum 9100
text "$mnt/Documents/notes.txt" notes 700
text "$mnt/ROOT FILE.BIN" root 130000
(cd "$mnt" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | while read -r p; do
  printf '%s\t%s\t%s\n' "$p" "$(stat -c %s "$p")" "$(sha256sum <"$p" | cut -c1-64)"
done) >"$out/deleted_logical.tsv"
cd /
umount "$mnt"
losetup -d "$loop"
loop=""
dd if="$vol" of="$img" bs=512 seek=96256 conv=notrunc status=none

# The user deletes the last logical partition; sfdisk unlinks its EBR from the chain.
sfdisk --quiet --no-reread --no-tell-kernel --delete "$img" 6
sfdisk --quiet --dump "$img" >&2
gzip -n -9 -c "$img" >"$out/deleted_logical.img.gz"
