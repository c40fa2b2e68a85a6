#!/usr/bin/env bash
# Makes the FAT32 image of the scan benchmark: 100,000 small files in 420 folders, some of
# them deleted afterwards. Built with mkfs.vfat and mtools (nothing is mounted): the tree is
# prepared in a temporary folder and copied in with one `mcopy -s`. Made at bench time into
# the build directory, never committed.
#
#   tools/make_fat_many_files.sh IMAGE [FILES_PER_FOLDER]
#
# Layout: 20 folders "Folder NN" of 20 folders "Sub NN" each; every sub-folder holds
# FILES_PER_FOLDER (default 250) files "file_NNNN.txt" of about 900 bytes whose lines name
# their folder, so no two files share content. Lower-case names need long-name entries, as
# a camera or a PC writes them. Afterwards the first 10 files of every 10th sub-folder are
# deleted with mdel, and one whole sub-folder with mdeltree.
#
# Beside IMAGE goes IMAGE.counts with "files N", "folders N" and "deleted N" (files only).
#
# Needs: dosfstools (mkfs.vfat), mtools, coreutils.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

image=${1:?usage: make_fat_many_files.sh IMAGE [FILES_PER_FOLDER]}
per=${2:-250}
top=20 sub=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 512 MiB with 4 KiB clusters: 131,000 clusters, enough for FAT32 and for one cluster per
# file plus the folders.
rm -f "$image"
truncate -s 512M "$image"
mkfs.vfat --invariant -F 32 -s 8 -n "MANYFILES" "$image" >/dev/null

tree=$work/tree
for t in $(seq -w 1 $top); do
  for s in $(seq -w 1 $sub); do
    dir="$tree/Folder $t/Sub $s"
    mkdir -p "$dir"
    # 40 lines of 22 bytes per file; split numbers the pieces file_0000.txt, file_0001.txt ...
    seq -f "F$t S$s line %08g" 1 $((per * 40)) | split -l 40 -d -a 4 --additional-suffix=.txt - "$dir/file_"
  done
done
touch -d "2023-05-06 07:08:09 UTC" "$work/stamp"
find "$tree" -exec touch -r "$work/stamp" {} +

mcopy -s -m -i "$image" "$tree"/* ::/

deleted=0
for t in $(seq -w 1 $top); do
  for s in $(seq -w 1 $sub); do
    if [ $(((10#$t * sub + 10#$s) % 10)) -eq 0 ] && [ "$per" -ge 10 ]; then
      mdel -i "$image" "::/Folder $t/Sub $s/file_000?.txt"
      deleted=$((deleted + 10))
    fi
  done
done
# A whole folder with its files: its entries and theirs are marked deleted, the clusters stay.
mdeltree -i "$image" "::/Folder 01/Sub 01"
deleted=$((deleted + per))

printf 'files %d\nfolders %d\ndeleted %d\n' $((top * sub * per)) $((top + top * sub)) "$deleted" >"$image.counts"
