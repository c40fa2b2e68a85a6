#!/usr/bin/env bash
# Makes the exFAT image of the scan benchmark: 100,000 small files in 420 folders, some of
# them deleted afterwards, the same layout as tools/make_fat_many_files.sh. Formatted with
# mkfs.exfat on a loop device; the tree is prepared in a temporary folder and copied in
# through an exfat-fuse mount. Made at bench time into the build directory, never committed.
#
#   tools/make_exfat_many_files.sh IMAGE [FILES_PER_FOLDER]
#
# Beside IMAGE goes IMAGE.counts with "files N", "folders N" and "deleted N" (files only).
#
# Needs: exfatprogs, exfat-fuse, util-linux (losetup), coreutils; run as root.
set -euo pipefail
export TZ=UTC LC_ALL=C

image=${1:?usage: make_exfat_many_files.sh IMAGE [FILES_PER_FOLDER]}
per=${2:-250}
top=20 sub=20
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

# 512 MiB with 4 KiB clusters, like the FAT32 benchmark image.
rm -f "$image"
truncate -s 512M "$image"
loop=$(losetup -f --show "$image")
mkfs.exfat -L MANYFILES -c 4096 "$loop" >/dev/null

tree=$work/tree
for t in $(seq -w 1 $top); do
  for s in $(seq -w 1 $sub); do
    dir="$tree/Folder $t/Sub $s"
    mkdir -p "$dir"
    seq -f "F$t S$s line %08g" 1 $((per * 40)) | split -l 40 -d -a 4 --additional-suffix=.txt - "$dir/file_"
  done
done
touch -d "2023-05-06 07:08:09 UTC" "$work/stamp"
find "$tree" -exec touch -r "$work/stamp" {} +

mount.exfat-fuse "$loop" "$mnt"
cp -r --preserve=timestamps "$tree"/* "$mnt"/

deleted=0
for t in $(seq -w 1 $top); do
  for s in $(seq -w 1 $sub); do
    if [ $(((10#$t * sub + 10#$s) % 10)) -eq 0 ] && [ "$per" -ge 10 ]; then
      rm "$mnt/Folder $t/Sub $s"/file_000?.txt
      deleted=$((deleted + 10))
    fi
  done
done
# A whole folder with its files: their entry sets are marked deleted, the clusters stay.
rm -r "$mnt/Folder 01/Sub 01"
deleted=$((deleted + per))
umount "$mnt"
losetup -d "$loop"
loop=""

printf 'files %d\nfolders %d\ndeleted %d\n' $((top * sub * per)) $((top + top * sub)) "$deleted" >"$image.counts"
