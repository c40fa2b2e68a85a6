#!/usr/bin/env bash
# Makes the pictures of the preview tests in tests/data/preview/:
#   exif_rotated.jpg  64 x 32 as stored, blue in its left 16 columns, with Exif orientation 6
#                     (turn 90 degrees clockwise to show): upright it is 32 x 64, blue on top
#   truncated.jpg     the first 160 bytes of a JPEG: its headers end before any scan data
# Needs: ImageMagick, exiftool (libimage-exiftool-perl).
set -euo pipefail
out=${1:-tests/data/preview}
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in earlier on PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
"$convert" -size 64x32 xc:red -fill blue -draw "rectangle 0,0 15,31" -quality 90 "$out/exif_rotated.jpg"
exiftool -q -overwrite_original -Orientation=6 -n "$out/exif_rotated.jpg"
"$convert" -size 320x240 plasma:fractal -seed 7 -quality 85 "$work/whole.jpg"
head -c 160 "$work/whole.jpg" > "$out/truncated.jpg"
echo "wrote $out"
