#!/usr/bin/env bash
# Makes an exFAT or NTFS card on which the content of each file says what became of it,
# written through the file system's own driver (exfat-fuse, ntfs-3g) on a loop device:
#   tools/make_verdict_card_mounted.sh exfat|ntfs OUTDIR
# Writes OUTDIR/verdict_card_FS.img and OUTDIR/verdict_card_FS.truth.tsv, one line per file:
#   NAME <TAB> STATE <TAB> SIZE <TAB> SHA-256 <TAB> EXPECTED
# as tools/make_verdict_card.sh does for FAT. Live files: real pictures and archives from
# ImageMagick and zip, whole, cut short, with one sector zeroed, and with a block of another
# file inside. Deleted files left alone: intact. One deleted picture, GONE.JPG, is deleted
# before a filler archive takes all the free space there is, so its clusters are surely
# another file's now: overwritten. The files deleted after the filler keep their clusters.
# Needs: exfatprogs + exfat-fuse or ntfs-3g (mkntfs), util-linux (losetup), ImageMagick, zip.
set -euo pipefail
fs=${1:?usage: make_verdict_card_mounted.sh exfat|ntfs OUTDIR}
outdir=${2:?usage: make_verdict_card_mounted.sh exfat|ntfs OUTDIR}
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d)
mnt=$work/mnt
loop=
cleanup() {
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" 2>/dev/null || fusermount -u "$mnt" || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
convert=/usr/bin/convert
src=$work/src
mkdir -p "$src" "$mnt"

"$convert" -seed 31 -size 480x360 plasma:fractal -quality 88 "$src/PHOTO.JPG"
"$convert" -seed 32 -size 320x240 plasma:fractal "$src/DRAWING.PNG"
"$convert" -seed 34 -size 400x300 plasma:fractal -quality 85 "$work/inner.jpg"
(cd "$work" && zip -q -X "$src/ARCHIVE.ZIP" inner.jpg)
"$convert" -seed 35 -size 256x256 plasma:fractal -quality 70 "$work/other.jpg"
"$convert" -seed 35 -size 256x256 plasma:fractal "$work/other.png"
size_of() { stat -c %s "$1"; }
for f in PHOTO.JPG DRAWING.PNG ARCHIVE.ZIP; do
  base=${f%.*}
  ext=${f##*.}
  size=$(size_of "$src/$f")
  other=$work/other.jpg
  [ "$ext" = JPG ] && other=$work/other.png
  head -c $(( size / 2 )) "$src/$f" > "$src/${base:0:4}CUT.$ext"
  at=$(( size / 2 / 512 ))
  cp "$src/$f" "$src/${base:0:4}ZERO.$ext"
  dd if=/dev/zero of="$src/${base:0:4}ZERO.$ext" bs=512 seek=$at count=1 conv=notrunc status=none
  cp "$src/$f" "$src/${base:0:4}BLCK.$ext"
  dd if="$other" of="$src/${base:0:4}BLCK.$ext" bs=512 skip=4 seek=$at count=8 conv=notrunc status=none
done
"$convert" -seed 36 -size 300x220 plasma:fractal -quality 90 "$src/GONE.JPG"
"$convert" -seed 37 -size 280x200 plasma:fractal -quality 90 "$src/KEPT1.JPG"
"$convert" -seed 38 -size 220x160 plasma:fractal "$src/KEPT2.PNG"
cp "$src/ARCHIVE.ZIP" "$src/KEPT3.ZIP"

img=$outdir/verdict_card_$fs.img
truth=$outdir/verdict_card_$fs.truth.tsv
rm -f "$img"
: > "$truth"
record() {  # record NAME STATE EXPECTED FILE
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$(size_of "$4")" "$(sha256sum < "$4" | cut -d' ' -f1)" "$3" >> "$truth"
}
truncate -s 16M "$img"
loop=$(losetup -f --show "$img")
case $fs in
  exfat)
    mkfs.exfat -L VERDICT -c 4096 "$loop" > /dev/null
    mount.exfat-fuse "$loop" "$mnt"
    ;;
  ntfs)
    mkntfs -q -F -f -c 4096 -L VERDICT "$loop"
    ntfs-3g "$loop" "$mnt"
    ;;
  *) echo "make_verdict_card_mounted.sh: no file system $fs" >&2; exit 2 ;;
esac
put() { cp "$src/$1" "$mnt/$2"; sync; }
mkdir "$mnt/DCIM"
put GONE.JPG DCIM/GONE.JPG
record GONE.JPG deleted overwritten "$src/GONE.JPG"
for f in PHOTO.JPG DRAWING.PNG ARCHIVE.ZIP; do
  put "$f" "$f"
  record "$f" existing intact "$src/$f"
  for kind in CUT ZERO BLCK; do
    name=${f:0:4}$kind.${f##*.}
    put "$name" "$name"
    record "$name" existing damaged "$src/$name"
  done
done
for f in KEPT1.JPG KEPT2.PNG KEPT3.ZIP; do
  put "$f" "$f"
  record "$f" deleted intact "$src/$f"
done
rm "$mnt/DCIM/GONE.JPG"
sync
# The filler: a stored archive of random bytes as large as the free space allows, less room
# for its own entries and the folder's growth.
free=$(( $(stat -f -c '%a * %S' "$mnt") ))
head -c $(( free - 256 * 1024 )) /dev/urandom > "$work/fill.bin"
(cd "$work" && zip -q -0 -X "$src/FILL.ZIP" fill.bin)
rm "$work/fill.bin"
put FILL.ZIP FILL.ZIP
record FILL.ZIP existing intact "$src/FILL.ZIP"
rm "$mnt/KEPT1.JPG" "$mnt/KEPT2.PNG" "$mnt/KEPT3.ZIP"
sync
umount "$mnt" 2>/dev/null || fusermount -u "$mnt"
losetup -d "$loop"
loop=
echo "made $img"
