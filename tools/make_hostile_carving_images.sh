#!/usr/bin/env bash
# Makes the two hostile carving images of the bomb and overlap tests and benchmarks, from
# the real compressors and ImageMagick. Made at test or bench time, never committed.
#
#   tools/make_hostile_carving_images.sh FOLDER
#
#   FOLDER/bombs.img        2.5 MiB: 64 bzip2 streams of 200 MB of zeros (177 bytes each,
#                           bzip2 -9) one every 16 KiB, then 4 gzip -9 members of the same
#                           zeros one every 256 KiB, 4 xz -9 streams one every 64 KiB, and
#                           a ZIP (zip -9, at 2.25 MiB) holding the zeros as one deflated member. Between
#                           the streams: random bytes, so that no stream runs on into the
#                           next.
#   FOLDER/bmp_every_64k.img  8 MiB: a real BMP (ImageMagick, 64x64 24-bit, 12 KiB) whose
#                           file size field is damaged to 0x7FFFFFF0, laid every 64 KiB with
#                           random bytes between: 128 pictures whose headers each claim to
#                           run past the device's end.
#   FOLDER/bmp_every_64k.bmp  the undamaged picture.
#   FOLDER/rle_bmp_every_64k.img  8 MiB: an RLE8 BMP (ImageMagick, 1.8 KiB) whose file size
#                           and image size fields are both damaged to 0x7FFFFFF0, laid every
#                           64 KiB the same way: nothing in its headers bounds it.
#
# Needs: bzip2, gzip, xz-utils, zip, imagemagick (convert), python3, coreutils.
set -euo pipefail
export LC_ALL=C
out=${1:?usage: make_hostile_carving_images.sh FOLDER}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 200000000 /dev/zero >"$work/zeros"
bzip2 -9 -c "$work/zeros" >"$work/zeros.bz2"
gzip -9 -n -c "$work/zeros" >"$work/zeros.gz"
xz -9 -T1 -c "$work/zeros" >"$work/zeros.xz"
(cd "$work" && zip -q -9 -X zeros.zip zeros)
rm -f "$work/zeros"
convert -size 64x64 xc:white -fill '#3060c0' -draw 'circle 32,32 32,8' -type TrueColor "BMP3:$work/picture.bmp"
cp "$work/picture.bmp" "$out/bmp_every_64k.bmp"
# The file size field (offset 2) damaged as a bit error in its top byte would.
cp "$work/picture.bmp" "$work/damaged.bmp"
printf '\xf0\xff\xff\x7f' | dd of="$work/damaged.bmp" bs=1 seek=2 conv=notrunc status=none
convert -size 64x64 xc:white -fill '#3060c0' -draw 'circle 32,32 32,8' -type Palette -compress RLE \
  "BMP3:$work/rle.bmp"
for at in 2 34; do
  printf '\xf0\xff\xff\x7f' | dd of="$work/rle.bmp" bs=1 seek=$at conv=notrunc status=none
done

# Lays FILE every STEP bytes COUNT times from OFFSET into IMAGE (random bytes elsewhere).
/usr/bin/python3 - "$work" "$out" <<'PY'
import os, random, sys
work, out = sys.argv[1], sys.argv[2]
rng = random.Random(5)

def lay(image, size, pieces):
    data = bytearray(rng.randbytes(size))
    for offset in range(0, size, 512):
        data[offset] = 0x5A  # no sector of the filler begins a signature
    for path, start, step, count in pieces:
        blob = open(os.path.join(work, path), "rb").read()
        for i in range(count):
            at = start + i * step
            assert len(blob) <= step or count == 1, path
            data[at:at + len(blob)] = blob
    with open(image, "wb") as f:
        f.write(data)

lay(os.path.join(out, "bombs.img"), 5 << 19, [
    ("zeros.bz2", 0, 16 << 10, 64),
    ("zeros.gz", 1 << 20, 256 << 10, 4),
    ("zeros.xz", 2 << 20, 64 << 10, 4),
    ("zeros.zip", 9 << 18, 256 << 10, 1),
])
lay(os.path.join(out, "bmp_every_64k.img"), 8 << 20, [("damaged.bmp", 0, 64 << 10, 128)])
lay(os.path.join(out, "rle_bmp_every_64k.img"), 8 << 20, [("rle.bmp", 0, 64 << 10, 128)])
PY
