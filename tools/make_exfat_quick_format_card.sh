#!/usr/bin/env bash
# Makes tests/data/exfat/quickformat_exfat.img.gz: a 16 MiB exFAT camera card (mkfs.exfat,
# 4 KiB clusters) filled through exfat-fuse on a loop device, then quick-formatted by
# mkfs.exfat with the same geometry: a new allocation bitmap, up-case table and root
# directory, while the sub-folders' entry sets and the files' data stay where they were.
# quickformat_exfat.golden.tsv lists what the card held before the format in the format of
# make_exfat_images.sh (STATE, PATH, SIZE, SHA256, MTIME), every file as "deleted": the
# format lost them all.
#
# Needs: exfatprogs, exfat-fuse, util-linux (losetup), openssl, coreutils, gzip.
set -euo pipefail
export TZ=UTC

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/exfat}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
mnt=$work/mnt
loop=""
cleanup() {
  cd /
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || fusermount -u "$mnt" || true; fi
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"

bytes() {  # COUNT SEED
  head -c "$1" /dev/zero |
    openssl enc -aes-128-ctr -nosalt -K "$(printf '%s' "$2" | sha256sum | cut -c1-32)" \
      -iv 00000000000000000000000000000000
}

img=$work/quickformat_exfat.img
golden=$work/golden.tsv
truncate -s 16M "$img"
loop=$(losetup -f --show "$img")
mkfs.exfat -L CAMERA -c 4096 "$loop" >/dev/null
mount.exfat-fuse "$loop" "$mnt"
cd "$mnt"
mkdir -p DCIM/100CANON DCIM/101CANON "Documents/Trip 2024"
tick=0
for i in $(seq 1 12); do bytes $((20000 + i * 3001)) "shot$i" >"DCIM/100CANON/IMG_$(printf %04d "$i").JPG"; done
for i in 13 14 15 16; do bytes $((15000 + i * 977)) "shot$i" >"DCIM/101CANON/IMG_00$i.JPG"; done
bytes 90000 movie >DCIM/101CANON/MVI_0017.MOV
bytes 7000 plan >"Documents/Trip 2024/Packing list.txt"
bytes 12000 map >"Documents/Trip 2024/Route map.png"
bytes 3000 notes >Documents/notes.txt
bytes 1500 readme >README.TXT
find . -type f | sed 's|^\./||' | LC_ALL=C sort | while read -r p; do
  tick=$((tick + 1))
  touch -d "@$((1709630000 + tick * 3607))" "$p"
  printf 'deleted\t%s\t%s\t%s\t%s\n' "$p" "$(stat -c %s "$p")" "$(sha256sum <"$p" | cut -c1-64)" \
    "$(date -u -d "@$(stat -c %Y "$p")" '+%Y-%m-%d %H:%M:%S')"
done >"$golden"
cd /
umount "$mnt"
# The quick format: same cluster size, so the new root takes the old root's cluster.
mkfs.exfat -L CAMERA -c 4096 "$loop" >/dev/null
losetup -d "$loop"
loop=""
gzip -n -9 -c "$img" >"$out/quickformat_exfat.img.gz"
cp "$golden" "$out/quickformat_exfat.golden.tsv"
