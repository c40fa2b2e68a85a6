#!/usr/bin/env bash
# Makes a FAT16 card on which the content of each file says what became of it:
#   tools/make_verdict_card.sh OUTDIR
# Writes OUTDIR/verdict_card.img and OUTDIR/verdict_card.truth.tsv, one line per file written:
#   NAME <TAB> STATE <TAB> SIZE <TAB> SHA-256 <TAB> EXPECTED
# STATE is "existing" or "deleted"; EXPECTED is the verdict the file's bytes on the card call
# for: "intact", "damaged" or "overwritten".
# The live files are real pictures and archives from ImageMagick and zip, whole,
# cut short, with one sector zeroed, and with a block of another file inside. Three deleted
# files are left alone (intact); one deleted picture's clusters are then taken by a later
# file (mtools gives a new file the first free clusters, as cameras do): overwritten.
# Needs: mkfs.vfat (dosfstools), mtools, ImageMagick, zip.
set -euo pipefail
outdir=${1:?usage: make_verdict_card.sh OUTDIR}
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in earlier on PATH
export MTOOLS_SKIP_CHECK=1
src=$work/src
mkdir -p "$src"

# --- Whole files from real tools ------------------------------------------------------------
"$convert" -size 480x360 -seed 21 plasma:fractal -quality 88 "$src/PHOTO.JPG"
"$convert" -size 320x240 -seed 22 plasma:fractal "$src/DRAWING.PNG"
"$convert" -size 400x300 -seed 24 plasma:fractal -quality 85 "$work/inner.jpg"
"$convert" -size 160x120 gradient:blue-yellow "$work/inner.png"
(cd "$work" && zip -q -X "$src/ARCHIVE.ZIP" inner.jpg inner.png)
# Another file's bytes for the block that replaces part of each file: compressed data of a
# file of another format (a block of the same format's data would pass every check short of
# decoding the picture).
"$convert" -size 256x256 -seed 25 plasma:fractal -quality 70 "$work/other.jpg"
"$convert" -size 256x256 -seed 25 plasma:fractal "$work/other.png"
other_for() {  # the other format's file for FILE
  case $1 in *.JPG) echo "$work/other.png" ;; *) echo "$work/other.jpg" ;; esac
}

# --- Damaged copies -------------------------------------------------------------------------
size_of() { stat -c %s "$1"; }
for f in PHOTO.JPG DRAWING.PNG ARCHIVE.ZIP; do
  base=${f%.*}
  ext=${f##*.}
  size=$(size_of "$src/$f")
  # Cut: the first half, as a copy that stopped.
  head -c $(( size / 2 )) "$src/$f" > "$src/${base:0:4}CUT.$ext"
  # One sector zeroed half way in, on a sector boundary.
  at=$(( size / 2 / 512 * 512 ))
  cp "$src/$f" "$src/${base:0:4}ZERO.$ext"
  dd if=/dev/zero of="$src/${base:0:4}ZERO.$ext" bs=512 seek=$(( at / 512 )) count=1 conv=notrunc status=none
  # A block of 4096 bytes of another file there instead.
  cp "$src/$f" "$src/${base:0:4}BLCK.$ext"
  dd if="$(other_for "$f")" of="$src/${base:0:4}BLCK.$ext" bs=512 skip=4 seek=$(( at / 512 )) count=8 \
    conv=notrunc status=none
done

# --- The card -------------------------------------------------------------------------------
img=$outdir/verdict_card.img
rm -f "$img"
truncate -s 32M "$img"
/usr/sbin/mkfs.vfat -F 16 -s 4 -n VERDICT "$img" > /dev/null
truth=$outdir/verdict_card.truth.tsv
: > "$truth"
record() {  # record NAME STATE EXPECTED FILE
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$(size_of "$4")" "$(sha256sum < "$4" | cut -d' ' -f1)" "$3" >> "$truth"
}
# Written first, so that its clusters are the first free ones once it is deleted; in a folder
# of its own, so that the later file written to the root does not take its directory entry.
"$convert" -size 300x220 -seed 26 plasma:fractal -quality 90 "$src/GONE.JPG"
mmd -i "$img" ::DCIM
mcopy -i "$img" "$src/GONE.JPG" ::DCIM/GONE.JPG
record GONE.JPG deleted overwritten "$src/GONE.JPG"
gone_first=$(mshowfat -i "$img" ::DCIM/GONE.JPG | sed -n 's/.*<\([0-9]*\)-.*/\1/p')
for f in PHOTO.JPG DRAWING.PNG ARCHIVE.ZIP; do
  mcopy -i "$img" "$src/$f" "::$f"
  record "$f" existing intact "$src/$f"
  base=${f%.*}
  ext=${f##*.}
  for kind in CUT ZERO BLCK; do
    name=${base:0:4}$kind.$ext
    mcopy -i "$img" "$src/$name" "::$name"
    record "$name" existing damaged "$src/$name"
  done
done
# A live picture with a trailer after its end, as phones write them: still the whole picture.
cat "$src/PHOTO.JPG" > "$src/TRAIL.JPG"
head -c 3000 "$work/other.png" >> "$src/TRAIL.JPG"
mcopy -i "$img" "$src/TRAIL.JPG" ::TRAIL.JPG
record TRAIL.JPG existing intact "$src/TRAIL.JPG"
# Deleted files left alone.
"$convert" -size 280x200 -seed 27 plasma:fractal -quality 90 "$src/KEPT1.JPG"
"$convert" -size 220x160 -seed 28 plasma:fractal "$src/KEPT2.PNG"
cp "$src/ARCHIVE.ZIP" "$src/KEPT3.ZIP"
for f in KEPT1.JPG KEPT2.PNG KEPT3.ZIP; do
  mcopy -i "$img" "$src/$f" "::$f"
  record "$f" deleted intact "$src/$f"
done
# The deleted picture whose clusters a later, larger file takes (the rest of it goes behind
# the last file, not into the clusters of the files deleted after it).
mdel -i "$img" ::DCIM/GONE.JPG
"$convert" -size 520x400 -seed 29 plasma:fractal -quality 92 "$src/NEW.JPG"
mcopy -i "$img" "$src/NEW.JPG" ::NEW.JPG
record NEW.JPG existing intact "$src/NEW.JPG"
mdel -i "$img" ::KEPT1.JPG ::KEPT2.PNG ::KEPT3.ZIP
# The same clusters must be taken, or the card proves nothing.
if ! mshowfat -i "$img" ::NEW.JPG | grep -q "<$gone_first-"; then
  echo "make_verdict_card.sh: NEW.JPG did not take the deleted picture's clusters" >&2
  mshowfat -i "$img" ::NEW.JPG >&2
  exit 1
fi
echo "wrote $img"
