#!/usr/bin/env bash
# Makes the exFAT test images under tests/data/exfat/ with the real tools: mkfs.exfat
# (exfatprogs) formats a loop device, exfat-fuse mounts it and the files are written through
# the mount. Beside each gzipped image goes a golden dump of what it holds, one line per file
# or folder, tab-separated: state, path, size, SHA-256 of the content ("-" for folders) and
# modification time (UTC, "YYYY-MM-DD HH:MM:SS"). States: "existing"; "deleted" (removed
# with rm, clusters untouched since, content expected back); "deleted-fragmented" (removed,
# its clusters were not consecutive, so only its name and size are expected back).
# Needs: exfatprogs, exfat-fuse, util-linux (losetup), fdisk (sfdisk), gdisk (sgdisk),
# openssl, coreutils, gzip; run as root (loop devices and FUSE).
#
# Images:
#   exfat_files      bare volume (16 MiB, 4 KiB clusters, label "VelmoraEX"): nested folders,
#                    long and Unicode names, a contiguous file, two files written interleaved
#                    (fragmented), an empty file, deleted files and a deleted folder
#   exfat_mbr        a disk with an MBR whose one partition (from sector 2048) is exFAT
#   exfat_gpt        a disk with a GPT whose one partition (from sector 2048) is exFAT
#   exfat_zeroed     exfat_mbr with the volume's main and backup boot regions zeroed and its
#                    partition table gone: only the full scan can find it
set -euo pipefail
# EXFAT_IMAGES names the images to make (default: all): files partitions seeds.

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/exfat}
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
export TZ=UTC

# Deterministic bytes: AES-CTR over zeros with a key made from SEED.
bytes() {  # COUNT SEED
  head -c "$1" /dev/zero |
    openssl enc -aes-128-ctr -nosalt -K "$(printf '%s' "$2" | sha256sum | cut -c1-32)" \
      -iv 00000000000000000000000000000000
}

# Text that is not one repeated byte.
text() {  # COUNT WORD
  seq -f '%06.0f' 0 $(($1 / 20 + 1)) | sed "s/.*/$2 line & of the test text/" | head -c "$1" || true
}

# mount_volume FILE [OFFSET_SECTORS SIZE_SECTORS]: a loop device over the volume, mounted.
attach() {
  if [ $# -gt 1 ]; then
    loop=$(losetup -f --show -o $(($2 * 512)) --sizelimit $(($3 * 512)) "$1")
  else
    loop=$(losetup -f --show "$1")
  fi
}
mount_volume() { mount.exfat-fuse "$loop" "$mnt"; }
detach() {
  cd /
  umount "$mnt"
  losetup -d "$loop"
  loop=""
}

golden_line() {  # STATE PATH (relative to the mount, which is the current folder)
  local f=$2 size hash mtime
  mtime=$(date -u -d "@$(stat -c %Y "$f")" '+%Y-%m-%d %H:%M:%S')
  if [ -d "$f" ]; then
    size=0 hash=-
  else
    size=$(stat -c %s "$f") hash=$(sha256sum <"$f" | cut -c1-64)
  fi
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$f" "$size" "$hash" "$mtime"
}

# Every file and folder below the current folder, as existing.
golden_all() { find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | while read -r p; do golden_line existing "$p"; done; }

# stamp PATH...: gives each path its own modification time, an odd second so that the
# 10-ms field of exFAT timestamps is needed to hold it.
tick=0
stamp() {
  for p in "$@"; do
    tick=$((tick + 1))
    touch -d "@$((1709630000 + tick * 3607))" "$p"
  done
}

make_files_image() {
  local img=$work/exfat_files.img golden=$work/files.tsv long
  truncate -s 16M "$img"
  attach "$img"
  mkfs.exfat -L VelmoraEX -c 4096 "$loop" >/dev/null
  mount_volume
  cd "$mnt"

  mkdir -p DCIM/100VELMO docs/reports/2024/q1 empty_folder
  bytes 24000 photo1 >DCIM/100VELMO/IMG_0001.JPG
  bytes 23000 photo2 >DCIM/100VELMO/IMG_0002.JPG
  text 5000 summary >docs/reports/2024/q1/summary.txt
  text 900 notes >docs/notes.txt
  long=$(printf 'a_rather_long_file_name_%.0s' $(seq 1 8))end.txt
  text 3000 long >"docs/$long"
  text 2500 unicode >"docs/Ünïcødé ファイル 📷.txt"
  : >empty.txt
  # One contiguous file of many clusters.
  text 200000 contiguous >video.mp4
  # Two files written interleaved, 8 KiB at a time: each gets every other run of clusters.
  : >fragA.bin
  : >fragB.bin
  for i in $(seq 1 12); do
    text 8192 "fragA$i" >>fragA.bin
    sync
    text 8192 "fragB$i" >>fragB.bin
    sync
  done
  # What will be deleted: a contiguous file, a folder with two files, one fragmented file.
  bytes 30000 gone >gone.jpg
  mkdir old_trip
  bytes 20000 trip1 >old_trip/beach.jpg
  text 4000 trip2 >old_trip/diary.txt
  stamp DCIM/100VELMO/IMG_0001.JPG DCIM/100VELMO/IMG_0002.JPG docs/reports/2024/q1/summary.txt \
    docs/notes.txt "docs/$long" "docs/Ünïcødé ファイル 📷.txt" empty.txt video.mp4 fragA.bin fragB.bin \
    gone.jpg old_trip/beach.jpg old_trip/diary.txt
  stamp docs/reports/2024/q1 docs/reports/2024 docs/reports docs DCIM/100VELMO DCIM empty_folder old_trip
  sync

  golden_all >"$golden"
  sed -i '/\t\(gone.jpg\|old_trip\|old_trip\/beach.jpg\|old_trip\/diary.txt\|fragB.bin\)\t/d' "$golden"
  for p in gone.jpg old_trip/beach.jpg old_trip/diary.txt; do golden_line deleted "$p" >>"$golden"; done
  golden_line deleted-fragmented fragB.bin >>"$golden"
  rm gone.jpg old_trip/beach.jpg old_trip/diary.txt fragB.bin
  golden_line deleted old_trip >>"$golden"
  rmdir old_trip
  detach

  gzip -n -9 -c "$img" >"$out/exfat_files.img.gz"
  LC_ALL=C sort -t "$(printf '\t')" -k2 "$golden" >"$out/exfat_files.golden.tsv"
}

# A few files and a deletion, written into the volume at sector 2048 of DISK (SECTORS long).
fill_partition_volume() {  # DISK SECTORS LABEL GOLDEN
  attach "$1" 2048 "$2"
  mkfs.exfat -L "$3" -c 8192 "$loop" >/dev/null
  mount_volume
  cd "$mnt"
  mkdir -p photos/2025 notes
  text 90000 "$3-photo1" >photos/2025/lake.jpg
  bytes 21000 "$3-photo2" >photos/2025/forest.jpg
  text 7000 "$3-todo" >notes/todo.txt
  text 300 "$3-short" >notes/short.txt
  text 15000 "$3-lost" >lost.txt
  mkdir trash
  text 5000 "$3-trash" >trash/old.txt
  stamp photos/2025/lake.jpg photos/2025/forest.jpg notes/todo.txt notes/short.txt lost.txt trash/old.txt
  stamp photos/2025 photos notes trash
  sync
  golden_all >"$4"
  sed -i '/\t\(lost.txt\|trash\|trash\/old.txt\)\t/d' "$4"
  golden_line deleted lost.txt >>"$4"
  golden_line deleted trash/old.txt >>"$4"
  rm lost.txt trash/old.txt
  golden_line deleted trash >>"$4"
  rmdir trash
  detach
}

make_partition_images() {
  local mbr=$work/exfat_mbr.img gpt=$work/exfat_gpt.img sectors=20480
  truncate -s 12M "$mbr"
  printf 'label: dos\nstart=2048, size=%d, type=7\n' "$sectors" | sfdisk -q "$mbr"
  fill_partition_volume "$mbr" "$sectors" CardMBR "$work/mbr.tsv"
  gzip -n -9 -c "$mbr" >"$out/exfat_mbr.img.gz"
  LC_ALL=C sort -t "$(printf '\t')" -k2 "$work/mbr.tsv" >"$out/exfat_mbr.golden.tsv"

  truncate -s 12M "$gpt"
  sgdisk --clear --new=1:2048:$((2048 + sectors - 1)) --typecode=1:0700 "$gpt" >/dev/null
  fill_partition_volume "$gpt" "$sectors" CardGPT "$work/gpt.tsv"
  gzip -n -9 -c "$gpt" >"$out/exfat_gpt.img.gz"
  LC_ALL=C sort -t "$(printf '\t')" -k2 "$work/gpt.tsv" >"$out/exfat_gpt.golden.tsv"

  # The zeroed card: the MBR image with its partition table and both boot regions (the
  # volume's sectors 0 to 23) zeroed.
  dd if=/dev/zero of="$mbr" bs=512 count=1 conv=notrunc status=none
  dd if=/dev/zero of="$mbr" bs=512 seek=2048 count=24 conv=notrunc status=none
  gzip -n -9 -c "$mbr" >"$out/exfat_zeroed.img.gz"
  cp "$out/exfat_mbr.golden.tsv" "$out/exfat_zeroed.golden.tsv"
}

# Fuzz seeds: a tiny volume (512-byte clusters, the heap right after the FAT) whose first
# 48 KiB hold the boot regions, the FAT, the bitmap, the up-case table, the root and two
# folders, for the volume target; its heap's first 16 KiB for the entry-set target.
make_fuzz_seeds() {
  local img=$work/seed.img corpus heap
  corpus=$(cd "$out/../../.." && pwd)/fuzz/corpus
  mkdir -p "$corpus/exfat_volume" "$corpus/exfat_entry_sets"
  truncate -s 512K "$img"
  attach "$img"
  mkfs.exfat -L SEED -c 512 -b 4K "$loop" >/dev/null
  mount_volume
  cd "$mnt"
  mkdir -p photos/2025
  text 1500 seed-a >photos/2025/a.txt
  text 700 seed-b >"photos/long name Ünïcødé.txt"
  : >empty.txt
  text 1200 seed-c >gone.txt
  mkdir old
  text 600 seed-d >old/x.txt
  rm gone.txt old/x.txt
  rmdir old
  detach
  head -c 49152 "$img" >"$corpus/exfat_volume/small_card.bin"
  heap=$(od -An -tu4 -j88 -N4 "$img" | tr -d ' ')
  dd if="$img" of="$corpus/exfat_entry_sets/small_card_heap.bin" bs=512 skip="$heap" count=32 status=none
}

for image in ${EXFAT_IMAGES:-files partitions seeds}; do
  case $image in
    files) make_files_image ;;
    partitions) make_partition_images ;;
    seeds) make_fuzz_seeds ;;
    *) echo "unknown image: $image" >&2; exit 2 ;;
  esac
done
