#!/usr/bin/env bash
# Makes one test camera card with real tools, sparse, and the truth of what it holds. Made at
# test time (tests/scanners/camera_card_test.cpp) into a temporary folder, never committed.
#
#   tools/make_camera_card.sh CARD OUTDIR
#
# Writes OUTDIR/card.img and OUTDIR/card.truth.tsv: one line per file the card's file system
# lists or listed, tab-separated: state ("existing" or "deleted"), path from the volume root,
# size, SHA-256 of the content, modification time (UTC, "YYYY-MM-DD HH:MM:SS"). The files are
# distinct JPEGs made from tests/data/corpus/baseline_jfif.jpg (ImageMagick's, by
# tools/make_carving_corpus.sh) by tools/lib/camera_folders.py; after copying, every 37th
# file of a folder and a run of five in the middle of each large folder are deleted with the
# file system's own tool, and nothing is written afterwards.
#
# Cards (folders of 500, 1,000 and 5,000 entries unless said otherwise):
#   fat32_issue   1 GiB FAT32 as mkfs.vfat formats it (4 KiB clusters), DCIM/100CANON with
#                 450 photos of 100 to 220 KB and nothing deleted
#   fat32_512     FAT32, 512-byte clusters        fat32_4k     FAT32, 4 KiB clusters
#   fat32_32k     FAT32, 32 KiB clusters (2.1 GiB, as cameras format SDHC cards)
#   fat32_64k     FAT32, 64 KiB clusters (4.1 GiB), folders of 500 and 1,000
#   fat16_32k     FAT16, 32 KiB clusters          fat16_64k    FAT16, 64 KiB clusters
#   fat12_4k      FAT12, 4 KiB clusters, folders of 500 (8.3) and 500 (long names)
#   exfat_4k      exFAT, 4 KiB clusters           exfat_128k   exFAT, 128 KiB clusters
#   ntfs_10000    NTFS, one folder of 10,000 long-named files
# FAT cards are written with mtools (nothing mounted); exFAT through exfat-fuse on a loop
# device; NTFS through ntfs-3g.
#
# Needs: python3, dosfstools, mtools, exfatprogs, exfat-fuse, ntfs-3g, util-linux; root for
# the loop device and FUSE mounts.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

card=${1:?usage: make_camera_card.sh CARD OUTDIR}
outdir=${2:?usage: make_camera_card.sh CARD OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
base=$here/../tests/data/corpus/baseline_jfif.jpg
work=$(mktemp -d)
mnt=$work/mnt
loop=""
cleanup() {
  cd /
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" 2>/dev/null || fusermount -u "$mnt" || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$outdir" "$mnt"
img=$outdir/card.img
truth=$outdir/card.truth.tsv
rm -f "$img" "$truth"

standard=(DCIM/100CANON:500:camera DCIM/101CANON:1000:camera "Pictures/Holiday 2023:5000:long")
deletions=1
make_tree() {
  python3 "$here/lib/camera_folders.py" "$work/tree" "$work/truth" "$work/delete" "$base" "$@"
  [ "$deletions" = 1 ] || : >"$work/delete"
}

# Rewrites the truth lines of the deleted paths.
mark_deleted() {
  awk -F'\t' -v OFS='\t' 'FILENAME == ARGV[1] { gone[$0] = 1; next } ($2 in gone) { $1 = "deleted" } { print }' \
    "$work/delete" "$work/truth" | LC_ALL=C sort -t "$(printf '\t')" -k2,2 >"$truth"
}

fat_card() {  # SIZE MKFS_OPTIONS... -- SPECS...
  local size=$1; shift
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  make_tree "$@"
  truncate -s "$size" "$img"
  mkfs.vfat --invariant "${opts[@]}" -n CAMERA "$img" >/dev/null 2>&1
  mcopy -s -m -i "$img" "$work/tree"/* ::/
  # mdel takes many names at once; batches keep the command lines short.
  if [ -s "$work/delete" ]; then
    sed 's|^|::/|' "$work/delete" | tr '\n' '\0' | xargs -0 -n 200 mdel -i "$img"
  fi
  fsck.fat -n "$img" >/dev/null
  mark_deleted
}

fuse_card() {  # KIND SIZE FORMAT_OPTIONS -- SPECS...
  local kind=$1 size=$2; shift 2
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  make_tree "$@"
  truncate -s "$size" "$img"
  if [ "$kind" = exfat ]; then
    loop=$(losetup -f --show "$img")
    mkfs.exfat -L CAMERA "${opts[@]}" "$loop" >/dev/null
    mount.exfat-fuse "$loop" "$mnt"
  else
    mkntfs -F -q -L CAMERA "${opts[@]}" "$img" >/dev/null 2>&1
    ntfs-3g "$img" "$mnt"
  fi
  cp -r --preserve=timestamps "$work/tree"/* "$mnt"/
  if [ -s "$work/delete" ]; then
    (cd "$mnt" && tr '\n' '\0' <"$work/delete" | xargs -0 rm --)
  fi
  umount "$mnt" 2>/dev/null || fusermount -u "$mnt"
  if [ -n "$loop" ]; then losetup -d "$loop"; loop=""; fi
  mark_deleted
}

case "$card" in
  fat32_issue) deletions=0 fat_card 1G -F 32 -- DCIM/100CANON:450:camera:100000:220000 ;;
  fat32_512) fat_card 80M -F 32 -s 1 -- "${standard[@]}" ;;
  fat32_4k) fat_card 300M -F 32 -s 8 -- "${standard[@]}" ;;
  fat32_32k) fat_card 2100M -F 32 -s 64 -- "${standard[@]}" ;;
  fat32_64k) fat_card 4200M -F 32 -s 128 -- DCIM/100CANON:500:camera DCIM/101CANON:1000:camera ;;
  fat16_32k) fat_card 1G -F 16 -s 64 -- "${standard[@]}" ;;
  fat16_64k) fat_card 1G -F 16 -s 128 -- "${standard[@]}" ;;
  fat12_4k) fat_card 12M -F 12 -s 8 -- DCIM/100CANON:500:camera "Pictures/Trip:500:long" ;;
  exfat_4k) fuse_card exfat 96M -c 4096 -- "${standard[@]}" ;;
  exfat_128k) fuse_card exfat 1G -c 131072 -- "${standard[@]}" ;;
  ntfs_10000) fuse_card ntfs 160M -c 4096 -- "Pictures/Holiday 2023:10000:long" ;;
  *) echo "make_camera_card.sh: unknown card $card" >&2; exit 2 ;;
esac
