#!/usr/bin/env bash
# Makes the card of the thumbnail benchmark: a bare FAT32 volume with 1,000 camera JPEGs in
# DCIM/100BENCH (IMG_0001.JPG ...), 1600 x 1200 each, as a camera writes them, made by
# ImageMagick from 20 different plasma scenes (each scene in 50 files, every file with its
# own comment so no two are the same bytes). Made at bench time into the build directory,
# never committed.
#
#   tools/make_thumbnail_bench_card.sh IMAGE
#
# Needs: dosfstools (mkfs.vfat), mtools, ImageMagick.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1
image=${1:?usage: make_thumbnail_bench_card.sh IMAGE}
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in earlier on PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/DCIM/100BENCH"
for scene in $(seq 1 20); do
  "$convert" -size 1600x1200 "plasma:fractal" -seed "$scene" -quality 90 "$work/scene$scene.jpg"
done
for i in $(seq 1 1000); do
  scene=$(( (i - 1) % 20 + 1 ))
  "$convert" "$work/scene$scene.jpg" -set comment "shot $i" "$work/DCIM/100BENCH/$(printf 'IMG_%04d.JPG' "$i")"
done
rm -f "$image"
truncate -s 1G "$image"
mkfs.vfat -F 32 -n BENCHCARD "$image" >/dev/null
mcopy -s -i "$image" "$work/DCIM" ::/
echo "wrote $image"
