#!/usr/bin/env bash
# Makes the FAT32 image of the scan benchmark: 100,000 small files in 420 folders, some of
# them deleted afterwards. Built with mkfs.vfat and mtools (nothing is mounted): the tree is
# prepared in a temporary folder and copied in with one `mcopy -s`. Made at bench time into
# the build directory, never committed.
#
#   tools/make_fat_many_files.sh IMAGE [FILES_PER_FOLDER] [SIZE]
#
# Layout: 20 folders "Folder NN" of 20 folders "Sub NN" each; every sub-folder holds
# FILES_PER_FOLDER (default 250) files "file_NNNN.txt" of about 900 bytes whose lines name
# their folder, so no two files share content. Lower-case names need long-name entries, as
# a camera or a PC writes them. Afterwards the first 10 files of every 10th sub-folder are
# deleted with mdel, and one whole sub-folder with mdeltree.
#
# With SIZE (a truncate size such as 64G) the image is a sparse file of that size, formatted
# with mkfs.vfat's own cluster size for it, and the 20 top folders are spread evenly over the
# whole volume: before each one is copied in, the FSInfo sector's next-free-cluster hint (which
# mtools allocates from) is set to the start of its share of the clusters. Only the written
# clusters and the FATs take room on the disk.
#
# Beside IMAGE goes IMAGE.counts with "files N", "folders N" and "deleted N" (files only).
#
# Needs: dosfstools (mkfs.vfat), mtools, coreutils.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

image=${1:?usage: make_fat_many_files.sh IMAGE [FILES_PER_FOLDER] [SIZE]}
per=${2:-250}
size=${3:-}
top=20 sub=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f "$image"
if [ -z "$size" ]; then
  # 512 MiB with 4 KiB clusters: 131,000 clusters, enough for FAT32 and for one cluster per
  # file plus the folders.
  truncate -s 512M "$image"
  mkfs.vfat --invariant -F 32 -s 8 -n "MANYFILES" "$image" >/dev/null
else
  truncate -s "$size" "$image"
  mkfs.vfat --invariant -F 32 -n "MANYFILES" "$image" >/dev/null
fi

# A little-endian 32-bit field of the boot sector (offset $1).
boot_u32() { od -An -tu4 -j "$1" -N4 "$image" | tr -d ' '; }

# Points the FSInfo sector's next-free-cluster hint (offset 492) at cluster $1.
set_next_free() {
  local fsinfo bytes
  fsinfo=$(($(od -An -tu2 -j 48 -N2 "$image" | tr -d ' ') * 512))
  bytes=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))
  printf "$bytes" | dd of="$image" bs=1 seek=$((fsinfo + 492)) conv=notrunc status=none
}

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

if [ -z "$size" ]; then
  mcopy -s -m -i "$image" "$tree"/* ::/
else
  # Clusters of the volume: (total sectors - reserved - FATs) / sectors per cluster.
  spc=$(od -An -tu1 -j 13 -N1 "$image" | tr -d ' ')
  reserved=$(od -An -tu2 -j 14 -N2 "$image" | tr -d ' ')
  clusters=$(((($(boot_u32 32) - reserved - 2 * $(boot_u32 36))) / spc))
  n=0
  for t in $(seq -w 1 $top); do
    set_next_free $((2 + n * clusters / top))
    mcopy -s -m -i "$image" "$tree/Folder $t" ::/
    n=$((n + 1))
  done
fi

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
