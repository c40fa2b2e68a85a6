#!/usr/bin/env bash
# Makes a FAT32 camera card on which a deleted photo's pieces have another deleted photo
# between them, so that reading the first photo through the free clusters after its first one
# (the usual guess for a deleted FAT file) runs into the second photo's clusters:
#   1. shots are taken: KEEP_1, a shot G1, KEEP_2, IMG_0202, KEEP_3, a shot G3, KEEP_4;
#   2. G1 and G3 are deleted, and IMG_0201 is shot into their clusters (two pieces, around
#      KEEP_2, IMG_0202 and KEEP_3);
#   3. IMG_0202 is deleted, then IMG_0201.
#   tools/make_interleaved_card.sh OUTDIR
# Writes OUTDIR/fragmented_interleaved.img.gz and OUTDIR/fragmented_interleaved.golden.tsv,
# one line per deleted photo:
#   PATH <TAB> SIZE <TAB> SHA-256 <TAB> PIECES <TAB> RUNS
# where RUNS are the photo's clusters before deletion, as FIRST-LAST cluster numbers separated
# by spaces (read from the FAT with mshowfat).
# Needs: mkfs.vfat (dosfstools), mtools, ImageMagick, exiftool (libimage-exiftool-perl).
set -euo pipefail
outdir=${1:?usage: make_interleaved_card.sh OUTDIR}
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in earlier on PATH
export MTOOLS_SKIP_CHECK=1

photo() {  # photo FILE SEED WIDTH HEIGHT
  "$convert" -size "$3x$4" "plasma:fractal" -seed "$2" -quality 90 "$1"
  exiftool -q -overwrite_original -Make="Fieldcam" -Model="FC-20" \
    -DateTimeOriginal="2024:07:0$(( $2 % 9 + 1 )) 09:2$(( $2 % 10 )):00" "$1"
}
photo "$work/IMG_0201.JPG" 31 480 360
photo "$work/IMG_0202.JPG" 32 320 240
for i in 1 2 3 4; do photo "$work/KEEP_$i.JPG" $((40 + i)) 96 72; done

img=$work/fragmented_interleaved.img
cluster=512
truncate -s 48M "$img"
mkfs.vfat -F 32 -s 1 -n FIELDCAM -i 5b4c3d2e "$img" >/dev/null
dir=::/DCIM/100FIELD
mmd -i "$img" ::/DCIM "$dir"
# mtools starts its search for free clusters at the FSInfo next-free hint; "unknown"
# (0xFFFFFFFF at offset 492 of FSInfo sector 1) makes it take the first free cluster, as a
# camera does.
first_fit() { printf '\xff\xff\xff\xff' | dd of="$img" bs=1 seek=$((512 + 492)) conv=notrunc status=none; }
put() { first_fit; mcopy -i "$img" "$1" "$dir/$2"; }

size=$(stat -c %s "$work/IMG_0201.JPG")
clusters=$(( (size + cluster - 1) / cluster ))
head -c $(( clusters / 2 * cluster )) /dev/urandom >"$work/G1"
head -c $(( (clusters - clusters / 2) * cluster )) /dev/urandom >"$work/G3"
put "$work/KEEP_1.JPG" IMG_1001.JPG
put "$work/G1" DSC_2001.JPG
put "$work/KEEP_2.JPG" IMG_1002.JPG
put "$work/IMG_0202.JPG" IMG_0202.JPG
put "$work/KEEP_3.JPG" IMG_1003.JPG
put "$work/G3" DSC_2003.JPG
put "$work/KEEP_4.JPG" IMG_1004.JPG
mdel -i "$img" "$dir/DSC_2001.JPG" "$dir/DSC_2003.JPG"
put "$work/IMG_0201.JPG" IMG_0201.JPG

runs_of() {  # "DIR/NAME <13-22> <33-42>" -> "13-22 33-42" (single clusters as N-N)
  sed -e 's/^[^<]*//' -e 's/[<>]//g' <<<"$1" | tr -s ' ' '\n' | grep -v '^$' |
    awk -F- '{ if (NF == 1) print $1 "-" $1; else print }' | paste -sd' '
}
golden=$outdir/fragmented_interleaved.golden.tsv
: >"$golden"
for name in IMG_0201.JPG IMG_0202.JPG; do
  runs=$(runs_of "$(mshowfat -i "$img" "$dir/$name")")
  printf 'DCIM/100FIELD/%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$work/$name")" \
    "$(sha256sum "$work/$name" | cut -d' ' -f1)" "$(wc -w <<<"$runs")" "$runs" >>"$golden"
done
if [[ $(head -1 "$golden" | cut -f4) != 2 ]]; then echo "IMG_0201.JPG is not in two pieces" >&2; exit 1; fi
mdel -i "$img" "$dir/IMG_0202.JPG"
mdel -i "$img" "$dir/IMG_0201.JPG"
fsck.fat -n "$img" >/dev/null
gzip -9 -n -c "$img" >"$outdir/fragmented_interleaved.img.gz"
echo "wrote $outdir/fragmented_interleaved.img.gz"
