#!/usr/bin/env bash
# Makes the demo card: a 64 MiB SD-card image with an MBR and one FAT32 partition at sector
# 2048, holding photos, a document and a clip in folders, some of them deleted afterwards
# as a user would delete them on a camera.
#   tools/make_demo_card.sh OUT.img.gz
# Needs: sfdisk (fdisk), mkfs.vfat (dosfstools), mtools, ImageMagick.
set -euo pipefail
out=${1:?usage: make_demo_card.sh OUT.img.gz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in earlier on PATH

img=$work/card.img
truncate -s 64M "$img"
echo 'label: dos
start=2048, type=c' | sfdisk -q "$img"
mkfs.vfat -F 32 -n DEMOCARD --offset 2048 "$img" >/dev/null
part="$img@@$((2048 * 512))"
export MTOOLS_SKIP_CHECK=1

# Photos: real JPEGs of a few hundred KiB each, as a camera would leave them.
for i in 1 2 3 4 5 6; do
  "$convert" -size 640x480 "plasma:fractal" -seed "$i" -quality 88 "$work/IMG_000$i.JPG"
done
"$convert" -size 320x240 gradient:blue-yellow "$work/sunset.png"
printf 'Shopping list\n- milk\n- bread\n- SD cards\n' > "$work/notes.txt"

mmd -i "$part" ::/DCIM ::/DCIM/100DEMO ::/Documents
for i in 1 2 3 4 5 6; do mcopy -i "$part" "$work/IMG_000$i.JPG" ::/DCIM/100DEMO/; done
mcopy -i "$part" "$work/sunset.png" "$work/notes.txt" ::/Documents/

# The user deletes two photos and the notes.
mdel -i "$part" ::/DCIM/100DEMO/IMG_0002.JPG ::/DCIM/100DEMO/IMG_0005.JPG ::/Documents/notes.txt

gzip -9 -n -c "$img" > "$out"
echo "wrote $out"
