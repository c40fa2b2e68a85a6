#!/usr/bin/env bash
# Makes the NTFS image of the scan benchmark: 100,000 small files in 420 folders, some of
# them deleted afterwards. mkntfs formats an image file, ntfs-3g mounts it through FUSE, the
# files are written through the mount, and it is unmounted again. Made at bench time into
# the build directory, never committed. Run as root (FUSE).
#
#   tools/make_ntfs_many_files.sh IMAGE [FILES_PER_FOLDER]
#
# Layout as in make_fat_many_files.sh: 20 folders "Folder NN" of 20 folders "Sub NN" each;
# every sub-folder holds FILES_PER_FOLDER (default 250) files "file_NNNN.txt" of about 900
# bytes (too large to stay inside a 1 KiB file record, so each has a cluster) whose lines
# name their folder. Afterwards the first 10 files of every 10th sub-folder are deleted, and
# one whole sub-folder. Nothing is written after the deletions.
#
# Beside IMAGE goes IMAGE.counts with "files N", "folders N" and "deleted N" (files only).
#
# Needs: ntfs-3g (mkntfs, ntfs-3g, fusermount), coreutils, util-linux (mountpoint).
set -euo pipefail
export TZ=UTC LC_ALL=C

image=${1:?usage: make_ntfs_many_files.sh IMAGE [FILES_PER_FOLDER]}
per=${2:-250}
top=20 sub=20
work=$(mktemp -d)
mnt=$work/mnt
cleanup() {
  cd /
  mountpoint -q "$mnt" 2>/dev/null && fusermount -u "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"

# 1 GiB with 4 KiB clusters: 100,000 files take about 100 MiB of file records and 400 MiB
# of clusters.
rm -f "$image"
truncate -s 1G "$image"
# mkntfs warns that an image file has no geometry for booting; that is intended.
mkntfs -F -Q -q -c 4096 -s 512 -L ManyFiles "$image" 2>/dev/null
# big_writes: the files go through FUSE in one request each.
ntfs-3g -o big_writes "$image" "$mnt"

for t in $(seq -w 1 $top); do
  for s in $(seq -w 1 $sub); do
    dir="$mnt/Folder $t/Sub $s"
    mkdir -p "$dir"
    # 40 lines of 22 bytes per file; split numbers the pieces file_0000.txt, file_0001.txt ...
    seq -f "F$t S$s line %08g" 1 $((per * 40)) | split -l 40 -d -a 4 --additional-suffix=.txt - "$dir/file_"
  done
done

deleted=0
for t in $(seq -w 1 $top); do
  for s in $(seq -w 1 $sub); do
    if [ $(((10#$t * sub + 10#$s) % 10)) -eq 0 ] && [ "$per" -ge 10 ]; then
      rm -f "$mnt/Folder $t/Sub $s"/file_000?.txt
      deleted=$((deleted + 10))
    fi
  done
done
rm -rf "$mnt/Folder 01/Sub 01"
deleted=$((deleted + per))

fusermount -u "$mnt"
printf 'files %d\nfolders %d\ndeleted %d\n' $((top * sub * per)) $((top + top * sub)) "$deleted" >"$image.counts"
