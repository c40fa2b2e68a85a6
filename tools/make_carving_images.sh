#!/usr/bin/env bash
# Images for the end-to-end carving tests of the velmora command, made from the real files
# in tests/data/corpus/ (see tools/make_carving_corpus.sh):
#   raw_corpus.img.gz   the files one after another at sector boundaries, each followed by a
#                       few zero sectors, with no file system at all;
#   fat32_corpus.img.gz the same files copied by mtools into a FAT32 volume made by mkfs.vfat
#                       (no partition table), some of them deleted again with mdel.
# The list of files is in tests/data/carving/files.txt; the tests read it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=$here/tests/data/corpus
out=$here/tests/data/carving
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# Formats whose length rule reaches the file's real end.
files=(baseline_jfif.jpg exif_thumbnail.jpg info_header.bmp v5_header.bmp two_sizes.ico little_endian.dpx
       big_endian.dpx tone.wav clip.avi tone.au archive.7z archive.cab picture.djvu page.html tiff_preview.eps
       tune.mid picture.png still.gif clip.mp4 tone.ogg)
printf '%s\n' "${files[@]}" > "$out/files.txt"
# Also on the raw image: a progressive JPEG and, last, a gzip file.
extra=(progressive.jpg notes.txt.gz)

raw=$work/raw_corpus.img
: > "$raw"
for f in "${files[@]}" "${extra[@]}"; do
  cat "$corpus/$f" >> "$raw"
  size=$(stat -c %s "$raw")
  truncate -s $(( (size + 511) / 512 * 512 + 4 * 512 )) "$raw"   # pad to a sector, then zero gap
done
truncate -s $(( $(stat -c %s "$raw") + 64 * 512 )) "$raw"
gzip -9 -n -c "$raw" > "$out/raw_corpus.img.gz"

fat=$work/fat32_corpus.img
truncate -s 40M "$fat"
mkfs.vfat --invariant -F 32 -s 1 -n CARVING "$fat" >/dev/null
mmd -i "$fat" ::/files
for f in "${files[@]}"; do mcopy -i "$fat" "$corpus/$f" ::/files/; done
# Deleted files keep their clusters until something overwrites them: carving still finds them.
mdel -i "$fat" ::/files/tone.wav ::/files/picture.png ::/files/archive.7z
gzip -9 -n -c "$fat" > "$out/fat32_corpus.img.gz"
ls -l "$out"
