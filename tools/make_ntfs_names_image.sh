#!/usr/bin/env bash
# make_ntfs_names_image.sh OUT_DIR: makes OUT_DIR/ntfs_names.img, a bare 8 MiB NTFS volume
# written by ntfs-3g through FUSE, and OUT_DIR/ntfs_names.tsv, the list of what it holds.
#
# ntfs-3g writes names in the POSIX namespace, where every character but NUL and "/" is
# legal, so Linux users can store names that Windows refuses: ? : | " < > * \ . The volume
# holds such files in the root and in a folder "Folder: 2024?", a plain file to compare, a
# file whose name a test flips ('.' to '/', one bit) and a file with two hard links,
# /a.txt and /Sub/b.txt (one record, two file names with different parents).
#
# The list has one line per file: RECORD<TAB>SHA256<TAB>PATH (record = the inode ntfs-3g
# reports, which is the MFT record number). A hard link has one line per name.
#
# Made at test time (the names cannot be stored in a git checkout on every system).
# Needs: ntfs-3g (mkntfs, ntfs-3g, fusermount), coreutils; run as root (FUSE).
set -euo pipefail
export LC_ALL=C.UTF-8

out=${1:?usage: make_ntfs_names_image.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
mnt=$work/mnt
cleanup() {
  cd /
  mountpoint -q "$mnt" 2>/dev/null && fusermount -u "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"

img=$out/ntfs_names.img
rm -f "$img"
truncate -s 8M "$img"
# mkntfs warns that an image file has no geometry for booting; that is intended.
mkntfs -F -Q -q -c 4096 -s 512 -L VelmoraNames "$img" 2>/dev/null
ntfs-3g "$img" "$mnt"
cd "$mnt"

# Contents long enough to be non-resident for some and resident for others.
content() {  # NAME
  seq -f "$1 line %05g" 1 "$2"
}

content 'question' 10 >'what?.txt'
content 'colon' 300 >'time 10:30.txt'
content 'pipe' 10 >'a|b.txt'
content 'quote' 10 >'say "hi".txt'
content 'angle' 300 >'<tag>.txt'
content 'star' 10 >'star*.txt'
content 'backslash' 10 >'back\slash.txt'
content 'plain' 10 >'plain.txt'
content 'flip' 300 >'flip.me.txt'
mkdir 'Folder: 2024?'
content 'inside' 300 >'Folder: 2024?/photo?.txt'
content 'inside plain' 10 >'Folder: 2024?/plain inside.txt'
content 'hard link' 400 >a.txt
mkdir Sub
ln a.txt Sub/b.txt

find . -type f | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r f; do
  printf '%s\t%s\t%s\n' "$(stat -c %i "$f")" "$(sha256sum <"$f" | cut -c1-64)" "$f"
done >"$out/ntfs_names.tsv"
cd /
fusermount -u "$mnt"
