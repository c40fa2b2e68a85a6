#!/usr/bin/env bash
# Makes tests/data/ntfs/ntfs_carve.img.gz: an 8 MiB NTFS volume (mkntfs, 4 KiB clusters, 1 KiB
# file records, label "CarveNTFS") on which pictures were deleted and their file records then
# taken by newer files, as happens on a card in use: the pictures are gone from the MFT while
# their clusters, free in $Bitmap, still hold the data. Only carving finds them again.
#
# Written through an ntfs-3g mount (FUSE):
#   1. one live JPEG (tests/data/corpus/exif_thumbnail.jpg as photo_live.jpg), which stays;
#   2. two pictures from tests/data/corpus, each larger than a file record so their data lies
#      in clusters: baseline_jfif.jpg, picture.png (the corpus's progressive JPEG is left
#      out: the JPEG rule does not carve it);
#   3. the two pictures are deleted and the volume unmounted; ntfs-3g looks for free file
#      records from the start of the MFT after each mount, so the 64 small (resident) notes
#      written after mounting again take the freed records. Resident notes need no clusters,
#      and the notes folder got its index buffers before the pictures were written (the same
#      64 notes were written and removed first), so the pictures' clusters are left alone.
# The script checks both outcomes on the image before keeping it: no file record still names
# a deleted picture, and each deleted picture's bytes still start at a cluster boundary.
#
# ntfs_carve.golden.tsv, one line per picture, tab-separated: "carved" (must come back from
# the unused clusters) or "live" (its clusters are in use: never carved), SHA-256 of the
# content, size, the corpus file name.
# Needs: ntfs-3g (mkntfs, ntfs-3g, fusermount), python3, coreutils, gzip; run as root (FUSE).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/tests/data/corpus
out=${1:-$root/tests/data/ntfs}
work=$(mktemp -d)
mnt=$work/mnt
cleanup() {
  cd /
  mountpoint -q "$mnt" 2>/dev/null && fusermount -u "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$mnt"

live=exif_thumbnail.jpg
deleted=(baseline_jfif.jpg picture.png)
img=$work/ntfs_carve.img

remount() {
  cd /
  fusermount -u "$mnt"
  ntfs-3g "$img" "$mnt"
  cd "$mnt"
}

truncate -s 8M "$img"
# mkntfs warns that an image file has no geometry for booting; that is intended.
mkntfs -F -Q -q -c 4096 -s 512 -L CarveNTFS "$img" 2>/dev/null
ntfs-3g "$img" "$mnt"
cd "$mnt"

# The notes are written once and removed before the pictures: the notes folder keeps the index
# buffers they needed, so the notes written again at the end need no new clusters (a growing
# index would otherwise take the first free clusters, those of the deleted pictures).
mkdir notes
for i in $(seq 1 64); do printf 'note %d\n' "$i" >"notes/note_$i.txt"; done
rm notes/*
remount
cp "$corpus/$live" photo_live.jpg
for f in "${deleted[@]}"; do cp "$corpus/$f" "deleted_$f"; done
sync
remount
for f in "${deleted[@]}"; do rm "deleted_$f"; done
remount
for i in $(seq 1 64); do printf 'note %d\n' "$i" >"notes/note_$i.txt"; done
sync
cd /
fusermount -u "$mnt"

python3 - "$img" "$corpus" "${deleted[@]}" <<'EOF'
import sys
img = open(sys.argv[1], 'rb').read()
corpus = sys.argv[2]
records = [img[o:o + 1024] for o in range(0, len(img), 1024) if img[o:o + 4] == b'FILE']
for name in sys.argv[3:]:
    data = open(f'{corpus}/{name}', 'rb').read()
    utf16 = ('deleted_' + name).encode('utf-16-le')
    if any(utf16 in r for r in records):
        sys.exit(f'a file record still names deleted_{name}')
    at = img.find(data)
    if at < 0 or at % 4096:
        sys.exit(f'the clusters of {name} were overwritten')
EOF

gzip -n -9 -c "$img" >"$out/ntfs_carve.img.gz"
{
  for f in "${deleted[@]}"; do
    printf 'carved\t%s\t%s\t%s\n' "$(sha256sum <"$corpus/$f" | cut -c1-64)" "$(stat -c %s "$corpus/$f")" "$f"
  done
  printf 'live\t%s\t%s\t%s\n' "$(sha256sum <"$corpus/$live" | cut -c1-64)" "$(stat -c %s "$corpus/$live")" "$live"
} >"$out/ntfs_carve.golden.tsv"
