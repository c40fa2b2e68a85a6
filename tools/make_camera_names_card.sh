#!/usr/bin/env bash
# Makes tests/data/fat/camera_names_fat16.img.gz with mkfs.vfat and mtools (nothing is
# mounted) and its golden dump camera_names_fat16.golden.tsv in the format of
# make_fat_images.sh (STATE, PATH, SIZE, SHA256, MTIME). A deleted file is listed under the
# name a reader should give it: its first letter guessed where its folder makes it clear
# (every other file of a camera folder shares the prefix), '#' where it does not.
#
#   DCIM/100CANON   IMG_0001 ... IMG_0008.JPG, IMG_0003 and IMG_0005 deleted: both come back
#                   as IMG_ (guessed); IMG_0007.JPG deleted and a live "Img_0007.jpg" written
#                   after it (a long name: it needs two free slots in a row, which the
#                   deletion does not leave, so it takes new ones; STATE "overwritten", as
#                   it takes the freed clusters): the guess would take a live file's name,
#                   so "#MG_0007.JPG" stays.
#   DCIM/101MIXED   DSC_0001.JPG, IMG_0002.JPG, notes.txt, DSC_0004.JPG; DSC_0001 and
#                   IMG_0002 deleted: mixed names, the letters stay unknown.
#   DCIM/102CANON   IMG_0101 ... IMG_0104.JPG and a deleted MVI_0105.MOV whose rest does not
#                   fit the folder's prefix: "#VI_0105.MOV".
#   TRIPS           long names deleted: their long-name entries outlive the deletion, so the
#                   whole name comes back.
#
# Needs: dosfstools (mkfs.vfat), mtools, coreutils, gzip.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/fat}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

name=camera_names_fat16
img=$work/$name.img
gold=$out/$name.golden.tsv
tick=0
: >"$gold"

content() {  # FILE SEED SIZE
  seq -f "$2 line %08g" 1 $(($3 / 10 + 1)) >"$1"
  truncate -s "$3" "$1"
}

put() {  # PATH SIZE
  local path=$1 size=$2 src="$work/src" when
  tick=$((tick + 1))
  when=$(date -u -d "2023-04-05 06:07:08 UTC + $((tick * 3726)) seconds" '+%Y-%m-%d %H:%M:%S')
  content "$src" "$path" "$size"
  touch -d "$when UTC" "$src"
  mcopy -m -i "$img" "$src" "::$path"
  printf 'live\t%s\t%s\t%s\t%s\n' "$path" "$size" "$(sha256sum <"$src" | cut -d' ' -f1)" "$when" >>"$gold"
}

rm_file() {  # PATH SHOWN_PATH [STATE]
  mdel -i "$img" "::$1"
  awk -F'\t' -v OFS='\t' -v p="$1" -v n="$2" -v s="${3:-deleted}" '$2 == p && $1 == "live" { $1 = s; $2 = n } { print }' \
    "$gold" >"$gold.tmp"
  mv "$gold.tmp" "$gold"
}

truncate -s 16M "$img"
mkfs.vfat --invariant -F 16 -s 4 -n CAMERA "$img" >/dev/null
mmd -i "$img" ::DCIM ::DCIM/100CANON ::DCIM/101MIXED ::DCIM/102CANON ::TRIPS

# Files are deleted only after every write, so each lies in one piece where it was.
for i in 1 2 3 4 5 6 7 8; do put "DCIM/100CANON/IMG_000$i.JPG" $((2500 + i * 731)); done
put DCIM/101MIXED/DSC_0001.JPG 3100
put DCIM/101MIXED/IMG_0002.JPG 4200
put DCIM/101MIXED/notes.txt 900
put DCIM/101MIXED/DSC_0004.JPG 5300
for i in 1 2 3 4; do put "DCIM/102CANON/IMG_010$i.JPG" $((3000 + i * 517)); done
put DCIM/102CANON/MVI_0105.MOV 7000
put "TRIPS/Summer at the lake.jpg" 6100
put "TRIPS/Winter in the hills.jpg" 4700
put TRIPS/MAP.TXT 800

# The camera deletes IMG_0007.JPG and a computer writes Img_0007.jpg: it lands in the
# clusters just freed (its old data is overwritten), its entry behind the folder's others.
rm_file DCIM/100CANON/IMG_0007.JPG "DCIM/100CANON/#MG_0007.JPG" overwritten
put DCIM/100CANON/Img_0007.jpg 2222
rm_file DCIM/100CANON/IMG_0003.JPG DCIM/100CANON/IMG_0003.JPG
rm_file DCIM/100CANON/IMG_0005.JPG DCIM/100CANON/IMG_0005.JPG
rm_file DCIM/101MIXED/DSC_0001.JPG "DCIM/101MIXED/#SC_0001.JPG"
rm_file DCIM/101MIXED/IMG_0002.JPG "DCIM/101MIXED/#MG_0002.JPG"
rm_file DCIM/102CANON/MVI_0105.MOV "DCIM/102CANON/#VI_0105.MOV"
rm_file "TRIPS/Summer at the lake.jpg" "TRIPS/Summer at the lake.jpg"

sort -t$'\t' -k2,2 -o "$gold" "$gold"
gzip -n -9 -c "$img" >"$out/$name.img.gz"
