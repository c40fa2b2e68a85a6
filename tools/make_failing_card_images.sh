#!/usr/bin/env bash
# Makes the images of the failing-card tests under tests/data/failing/ with sfdisk,
# mkfs.vfat, mtools and ffmpeg (nothing is mounted), then damages copies of them the way
# worn cards are damaged, with tools/lib/fat_damage.py. Each image is gzipped; beside the
# card goes a list of its files:
#
#   PATH<TAB>SIZE<TAB>SHA256<TAB>OFFSET
#
# OFFSET is the byte offset of the file's first byte in the image (every file is stored in
# one piece: the card is new), so a test can make a chosen sector of a chosen file
# unreadable.
#
#   card_fat32.img          an MBR card with one FAT32 volume (512-byte clusters, so that
#                           photo chains span several FAT sectors): photos from ffmpeg,
#                           a clip and documents in folders
#   card_loop.img           the card, one photo's entry claiming 0xFFFFFFF0 bytes and its
#                           chain looping back to its first cluster, in both FATs
#   card_dir_into_data.img  the card, the photo folder's chain running on into a photo's
#                           clusters and looping there, in both FATs
#   names_fat16.img         a bare FAT16 volume whose long names hold ESC sequences, BEL,
#                           DEL and lone surrogates
#
# Needs: fdisk (sfdisk), dosfstools, mtools, ffmpeg, python3, coreutils, gzip.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../tests/data/failing}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
corpus=$here/../tests/data/corpus

# --- the card ---------------------------------------------------------------------------
img=$work/card_fat32.img
truncate -s 40M "$img"
printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$img"
part_offset=$((2048 * 512))
part=$work/part.img
truncate -s $((40 * 1024 * 1024 - part_offset)) "$part"
mkfs.vfat -F 32 -s 1 -n VELMORACARD -i 1234ABCD "$part" >/dev/null
drive="$part"
mmd -i "$drive" ::DCIM ::DCIM/100VELMO ::Docs ::Docs/Letters

n=0
for t in 1 3 5 7 9 11; do
  n=$((n + 1))
  name=$(printf 'IMG_%04d.JPG' "$n")
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=640x480:rate=1" -ss "$t" -frames:v 1 -q:v 2 \
    -fflags +bitexact -flags +bitexact "$work/$name"
  touch -d "2024-06-0$((n % 9 + 1)) 10:1$n:00 UTC" "$work/$name"
  mcopy -m -i "$drive" "$work/$name" "::DCIM/100VELMO/$name"
done
cp "$corpus/clip.mp4" "$work/CLIP0001.MP4"
mcopy -m -i "$drive" "$work/CLIP0001.MP4" ::DCIM/100VELMO/CLIP0001.MP4
seq -f 'shopping list line %05g' 1 400 >"$work/notes.txt"
seq -f 'Dear reader, this is letter line %05g' 1 900 >"$work/letter.txt"
cp "$corpus/picture.png" "$work/picture.png"
mcopy -m -i "$drive" "$work/notes.txt" "::Docs/Shopping notes.txt"
mcopy -m -i "$drive" "$work/letter.txt" "::Docs/Letters/Letter to the bank.txt"
mcopy -m -i "$drive" "$work/picture.png" "::Docs/Picture of the house.png"
dd if="$part" of="$img" bs=512 seek=2048 conv=notrunc status=none

# The list: every file with its offset in the image, found by its content.
"$py" - "$img" "$work" >"$out/card_fat32.files.tsv" <<'PY'
import hashlib, sys
image = open(sys.argv[1], 'rb').read()
work = sys.argv[2]
files = [(f'DCIM/100VELMO/IMG_{n:04d}.JPG', f'IMG_{n:04d}.JPG') for n in range(1, 7)]
files += [('DCIM/100VELMO/CLIP0001.MP4', 'CLIP0001.MP4'), ('Docs/Shopping notes.txt', 'notes.txt'),
          ('Docs/Letters/Letter to the bank.txt', 'letter.txt'),
          ('Docs/Picture of the house.png', 'picture.png')]
for path, source in files:
    data = open(f'{work}/{source}', 'rb').read()
    at = image.find(data)
    assert at >= 0 and image.find(data, at + 1) < 0, path
    print(f'{path}\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\t{at}')
PY

# --- damaged copies -----------------------------------------------------------------------
cp "$img" "$work/card_loop.img"
"$py" "$here/lib/fat_damage.py" "$work/card_loop.img" $part_offset loop-with-huge-size DCIM/100VELMO/IMG_0002.JPG
cp "$img" "$work/card_dir_into_data.img"
"$py" "$here/lib/fat_damage.py" "$work/card_dir_into_data.img" $part_offset dir-into-data DCIM/100VELMO \
  DCIM/100VELMO/IMG_0004.JPG

# --- names ------------------------------------------------------------------------------
names=$work/names_fat16.img
truncate -s 8M "$names"
mkfs.vfat -F 16 -s 2 -n NAMES -i 5678ABCD "$names" >/dev/null
i=0
for long in "escape-XXXXXXXXX-red.txt" "bell-X-and-delete-X.txt" "lone-X-high-X-low.txt" "plain name.txt"; do
  i=$((i + 1))
  printf 'file %d\n' "$i" >"$work/n$i"
  touch -d "2024-07-0$i 08:00:00 UTC" "$work/n$i"
  mcopy -m -i "$names" "$work/n$i" "::$long"
done
"$py" "$here/lib/fat_damage.py" "$names" 0 control-names
for f in card_fat32.img card_loop.img card_dir_into_data.img names_fat16.img; do
  gzip -9n <"$work/$f" >"$out/$f.gz"
done
