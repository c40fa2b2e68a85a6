#!/usr/bin/env bash
# make_reformatted_exfat_card.sh OUT: makes OUT/reformatted_exfat.img, a 288 MiB SD card (MBR,
# one partition at sector 8192) that was a camera's FAT32 card (4 KiB clusters) and that a
# new camera formatted as exFAT and then shot three photos on:
#
#   1. mkfs.vfat + mtools (a deleted clip first, see below): DCIM/100CANON with IMG_0001 ... IMG_0012.JPG and DCIM/101CANON
#      with IMG_0101 ... IMG_0104.JPG (real JPEGs by ImageMagick); IMG_0003, IMG_0007,
#      IMG_0010 and IMG_0102 deleted by mdel.
#   2. The camera's format: the old reserved sectors and both FATs are cleared (a camera
#      writes its whole system area; mkfs.exfat alone would leave the old FATs in the gap
#      before its own FAT), then mkfs.exfat over the partition.
#   3. exfat-fuse on a loop device: DCIM/100MSDCF with DSC00001 ... DSC00003.JPG.
#
# The old FAT32 boot sector and FATs are gone; the old folders' clusters and most photos'
# data are left (the new exFAT FAT, bitmap, up-case table, root and photos overwrite some).
# OUT/reformatted_exfat.tsv lists the old card's files: OLDSTATE (live or deleted on the old
# card), PATH, SIZE, SHA256, and DATA ("intact" when the file's old clusters still hold its
# bytes on the final card, "overwritten" when not). OUT/reformatted_exfat_new.tsv lists the
# new photos: PATH, SIZE, SHA256.
#
# Needs: dosfstools (mkfs.vfat), mtools, exfatprogs, exfat-fuse, util-linux (sfdisk,
# losetup), imagemagick, coreutils.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

out=${1:?usage: make_reformatted_exfat_card.sh OUT}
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
mkdir -p "$mnt" "$work/src"
convert=/usr/bin/convert # the real ImageMagick, not a stand-in earlier on PATH

photo() { # FILE SEED
  "$convert" -size 480x360 "plasma:fractal" -seed "$2" -quality 92 "$1"
}

img=$out/reformatted_exfat.img
gold=$out/reformatted_exfat.tsv
start=8192
rm -f "$img"
truncate -s 288M "$img"
printf 'label: dos\nstart=%d, type=c\n' "$start" | sfdisk -q "$img"
sectors=$(($(stat -c %s "$img") / 512 - start))
part="$img@@$((start * 512))"
mkfs.vfat --invariant -F 32 -s 8 -n OLDCAM --offset "$start" "$img" $((sectors / 2)) >/dev/null

# --- The old camera's card -------------------------------------------------------------------
# A used card: a clip shot first and deleted later holds clusters 3 to about 830, so the
# folders made after it lie past the area that mkfs.exfat clears (its boot region, FAT,
# bitmap, up-case table and root, up to about 2.1 MiB into the partition). The photos are
# written into the clip's freed clusters from cluster 406 on (the FSInfo next-free hint
# points there), where the new camera's first clusters are: its photos overwrite the first
# few old ones.
head -c 3400000 /dev/urandom >"$work/clip"
mcopy -i "$part" "$work/clip" ::MVI_0001.MOV
mmd -i "$part" ::DCIM ::DCIM/100CANON ::DCIM/101CANON
mdel -i "$part" ::MVI_0001.MOV
fsinfo=$(((start + $(od -An -tu2 -j $((start * 512 + 48)) -N2 "$img" | tr -d ' ')) * 512))
printf '\226\001\000\000' | dd of="$img" bs=1 seek=$((fsinfo + 492)) conv=notrunc status=none
old=()
for i in $(seq 1 12); do old+=("DCIM/100CANON/IMG_$(printf %04d "$i").JPG"); done
for i in 101 102 103 104; do old+=("DCIM/101CANON/IMG_0$i.JPG"); done
seed=0
for path in "${old[@]}"; do
  seed=$((seed + 1))
  photo "$work/src/$seed.jpg" "$seed"
  touch -d "2022-07-0$((seed % 9 + 1)) 10:$((10 + seed)):00 UTC" "$work/src/$seed.jpg"
  mcopy -m -i "$part" "$work/src/$seed.jpg" "::$path"
done

# The old geometry, read from the boot sector before it goes: first data sector and
# sectors per cluster, so that each file's old place can be checked at the end.
le() { od -An -t u"$2" -j $((start * 512 + $1)) -N "$2" "$img" | tr -d ' '; }
spc=$(le 13 1)
reserved=$(le 14 2)
fatlen=$(le 36 4)
data=$((start + reserved + 2 * fatlen))
: >"$work/places"
seed=0
for path in "${old[@]}"; do
  seed=$((seed + 1))
  # mshowfat prints "::PATH <first-last> ..."; a fresh card's files are contiguous.
  first=$(mshowfat -i "$part" "::$path" | sed -n 's/.*<\([0-9]*\)[->].*/\1/p')
  printf '%s\t%s\t%s\n' "$path" "$first" "$seed" >>"$work/places"
done
deleted=(DCIM/100CANON/IMG_0003.JPG DCIM/100CANON/IMG_0007.JPG DCIM/100CANON/IMG_0010.JPG
  DCIM/101CANON/IMG_0102.JPG)
for path in "${deleted[@]}"; do mdel -i "$part" "::$path"; done

# --- The new camera's format -----------------------------------------------------------------
dd if=/dev/zero of="$img" bs=512 seek="$start" count=$((reserved + 2 * fatlen)) conv=notrunc status=none
loop=$(losetup -f --show -o $((start * 512)) "$img")
mkfs.exfat -L NEWCAM "$loop" >/dev/null
mount.exfat-fuse "$loop" "$mnt"
mkdir -p "$mnt/DCIM/100MSDCF"
: >"$out/reformatted_exfat_new.tsv"
for i in 1 2 3; do
  f=$mnt/DCIM/100MSDCF/DSC0000$i.JPG
  photo "$f" $((500 + i))
  printf 'DCIM/100MSDCF/DSC0000%d.JPG\t%s\t%s\n' "$i" "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -c1-64)" \
    >>"$out/reformatted_exfat_new.tsv"
done
umount "$mnt"
losetup -d "$loop"
loop=""

# --- What the old card's files are now -------------------------------------------------------
: >"$gold"
while IFS=$'\t' read -r path first seed; do
  src=$work/src/$seed.jpg
  size=$(stat -c %s "$src")
  hash=$(sha256sum <"$src" | cut -c1-64)
  now=$(dd if="$img" bs=512 skip=$((data + (first - 2) * spc)) count=$(((size + 511) / 512)) status=none |
    head -c "$size" | sha256sum | cut -c1-64)
  state=live
  for d in "${deleted[@]}"; do [ "$d" = "$path" ] && state=deleted; done
  data_state=overwritten
  [ "$now" = "$hash" ] && data_state=intact
  printf '%s\t%s\t%s\t%s\t%s\n' "$state" "$path" "$size" "$hash" "$data_state" >>"$gold"
done <"$work/places"
