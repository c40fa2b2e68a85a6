#!/usr/bin/env bash
# make_fat_cluster_size_cards.sh OUT [KIB...]: makes OUT/clusters_fat32_<K>k.img with
# mkfs.vfat and mtools, one sparse FAT32 card per cluster size K (default 4 16 32 64: small
# cards, and the 32 KiB / 64 KiB clusters the SDHC and SDXC standards format with). Each card
# is just big enough for FAT32's 65,525 clusters (mtools takes the FAT type from the cluster
# count), so 64 KiB clusters need 4 GiB: the tests make the cards when they run instead of
# keeping them. Ten files go into camera and document folders, most larger than a cluster;
# then both boot sectors (sector 0 and the backup at sector 6) are zeroed, the FSInfo
# sector, the FATs and the folders are left. OUT/clusters_fat32.tsv lists the files (path,
# size, SHA-256), the same on every card.
#
# Needs: dosfstools (mkfs.vfat), mtools, coreutils.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

out=${1:?usage: make_fat_cluster_size_cards.sh OUT [KIB...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4 16 32 64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

content() {  # FILE SEED SIZE
  seq -f "$2 line %08g" 1 $(($3 / 10 + 1)) >"$1"
  truncate -s "$3" "$1"
}

files=(
  "DCIM/100CARD/IMG_0001.JPG 150000"
  "DCIM/100CARD/IMG_0002.JPG 91000"
  "DCIM/100CARD/IMG_0003.JPG 204800"
  "DCIM/100CARD/MVI_0004.MOV 300001"
  "DCIM/101CARD/IMG_0101.JPG 70000"
  "DCIM/101CARD/IMG_0102.JPG 33000"
  "Documents/Travel plans.txt 4000"
  "Documents/Reports/Summary 2024.txt 12000"
  "README.TXT 600"
  "MISC/DATA.BIN 65537"
)

: >"$out/clusters_fat32.tsv"
for f in "${files[@]}"; do
  path=${f% *} size=${f##* }
  content "$work/src" "$path" "$size"
  printf '%s\t%s\t%s\n' "$path" "$size" "$(sha256sum <"$work/src" | cut -d' ' -f1)" >>"$out/clusters_fat32.tsv"
done

for k in "${sizes[@]}"; do
  img=$out/clusters_fat32_${k}k.img
  rm -f "$img"
  # 65,600 clusters and room for the FATs and reserved sectors in front of them.
  truncate -s $(((65600 * k + 2048) * 1024)) "$img"
  mkfs.vfat --invariant -F 32 -s $((k * 2)) -n "C${k}K" "$img" >/dev/null
  mmd -i "$img" ::DCIM ::DCIM/100CARD ::DCIM/101CARD ::Documents ::Documents/Reports ::MISC
  for f in "${files[@]}"; do
    path=${f% *} size=${f##* }
    content "$work/src" "$path" "$size"
    touch -d "2024-02-03 04:05:06 UTC" "$work/src"
    mcopy -m -i "$img" "$work/src" "::$path"
  done
  for s in 0 6; do dd if=/dev/zero of="$img" bs=512 seek=$s count=1 conv=notrunc status=none; done
done
