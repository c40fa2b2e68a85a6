#!/usr/bin/env bash
# Makes tests/data/fat/case_fat32.img.gz: a FAT32 volume whose files mtools wrote with names
# that fit 8.3 in one case ("notes.txt", "README.txt", "photos"). For those mtools, as Windows
# NT and Linux do, writes a short entry alone and keeps the case in the entry's byte 12; a
# reader must show "notes.txt", not "NOTES.TXT". A long name and an upper-case 8.3 name stand
# beside them, and one lower-case file is deleted at the end (shown as "#otes..." since its
# first byte is lost). Golden dump as in tools/make_fat_images.sh:
#
#   STATE<TAB>PATH<TAB>SIZE<TAB>SHA256<TAB>MTIME
#
# Needs: dosfstools (mkfs.vfat), mtools, coreutils, gzip.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/fat}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
img=$work/case_fat32.img
gold=$work/case_fat32.golden.tsv
: >"$gold"
tick=0

# put PATH SIZE [SHOWN_PATH]: a new file with its own content and modification time.
put() {
  local src=$work/src when
  tick=$((tick + 1))
  when=$(date -u -d "2022-06-01 08:00:10 UTC + $((tick * 3726)) seconds" '+%Y-%m-%d %H:%M:%S')
  seq -f "$1 line %08g" 1 $(($2 / 10 + 1)) >"$src"
  truncate -s "$2" "$src"
  touch -d "$when UTC" "$src"
  mcopy -m -i "$img" "$src" "::$1"
  printf 'live\t%s\t%s\t%s\t%s\n' "${3:-$1}" "$2" "$(sha256sum <"$src" | cut -d' ' -f1)" "$when" >>"$gold"
}

mkfs.vfat -C -F 32 -s 1 -n CASE32 -i 12345678 "$img" 40000 >/dev/null
put notes.txt 1500
put README.txt 700
put MAKEFILE 300
put "Mixed Case Long Name.txt" 2100
mmd -i "$img" ::photos
put photos/img_0001.jpg 5000
put photos/IMG_0002.JPG 4000
put trash.txt 2500
mdel -i "$img" ::trash.txt
sed -i 's/^live\ttrash.txt\t/deleted\t#rash.txt\t/' "$gold"

sort -t$'\t' -k2,2 -o "$gold" "$gold"
cp "$gold" "$out/case_fat32.golden.tsv"
gzip -n -9 -c "$img" >"$out/case_fat32.img.gz"
