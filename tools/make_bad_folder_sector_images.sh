#!/usr/bin/env bash
# Makes the images of the bad-folder-sector tests under tests/data/failing/: a card whose
# photo folder spans several sectors and clusters, so that a test can make one sector of
# the folder unreadable (through the FUSE faulty source) and check that only the entries in
# that sector are lost.
#
#   folder_fat16.img  a bare FAT16 volume (16 MiB, 1 KiB clusters: two sectors each) made by
#                     mkfs.vfat and mtools; DCIM/100VELMO holds 40 photos with 8.3 names, so
#                     the folder's first sector holds ".", ".." and 14 entries, its second
#                     sector 16, its second cluster the last 10
#   folder_exfat.img  a bare exFAT volume (16 MiB, 4 KiB clusters) made by mkfs.exfat and
#                     written through exfat-fuse on a loop device; the same folder and
#                     photos, three 32-byte entries per photo
#
# Beside each gzipped image goes a list of its photos:
#
#   PATH<TAB>SIZE<TAB>SHA256<TAB>OFFSET<TAB>FIRST_ENTRY_SECTOR<TAB>LAST_ENTRY_SECTOR
#
# OFFSET is the byte offset of the photo's data in the image (each is stored in one piece);
# the entry sectors are the image sectors that hold the photo's directory entry (FAT) or
# entry set (exFAT).
#
# Needs: dosfstools, mtools, exfatprogs, exfat-fuse, util-linux (losetup), imagemagick, python3,
# coreutils, gzip; run as root (loop device and FUSE).
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../tests/data/failing}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
mnt=$work/mnt
loop=""
cleanup() {
  cd /
  if mountpoint -q "$mnt" 2>/dev/null; then fusermount -u "$mnt" || umount "$mnt" || true; fi
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt" "$work/photos"
py=/usr/bin/python3

for n in $(seq 1 40); do
  name=$(printf 'IMG_%04d.JPG' "$n")
  /usr/bin/convert -size 160x120 -seed "$n" plasma:fractal -strip -quality 85 "$work/photos/$name"
  touch -d "2024-08-$(printf '%02d' $((n % 28 + 1))) 12:00:00 UTC" "$work/photos/$name"
done

# The list of the photos of IMAGE; KIND is fat or exfat.
list_photos() {  # IMAGE KIND
  "$py" - "$1" "$2" "$work/photos" <<'PY'
import hashlib, os, sys
image = open(sys.argv[1], 'rb').read()
kind, photos = sys.argv[2], sys.argv[3]
for name in sorted(os.listdir(photos)):
    data = open(os.path.join(photos, name), 'rb').read()
    at = image.find(data)
    assert at >= 0 and image.find(data, at + 1) < 0, name
    if kind == 'fat':
        stem, ext = name.split('.')
        key = (stem.ljust(8) + ext.ljust(3)).encode()
        entry = image.find(key)
        assert entry >= 0 and entry % 32 == 0 and image.find(key, entry + 1) < 0, name
        first = last = entry // 512
    else:
        # The name entry (0xC1) follows the file (0x85) and stream (0xC0) entries.
        key = b'\xc1\x00' + name.encode('utf-16-le')
        entry = image.find(key)
        assert entry >= 0 and entry % 32 == 0 and image.find(key, entry + 1) < 0, name
        assert image[entry - 64] == 0x85 and image[entry - 32] == 0xC0, name
        first, last = (entry - 64) // 512, entry // 512
    print(f'DCIM/100VELMO/{name}\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\t{at}\t{first}\t{last}')
PY
}

# --- FAT16 --------------------------------------------------------------------------------
fat=$work/folder_fat16.img
truncate -s 16M "$fat"
mkfs.vfat -F 16 -s 2 -n FOLDERCARD -i 2468ACE0 "$fat" >/dev/null
mmd -i "$fat" ::DCIM ::DCIM/100VELMO
for n in $(seq 1 40); do
  name=$(printf 'IMG_%04d.JPG' "$n")
  mcopy -m -i "$fat" "$work/photos/$name" "::DCIM/100VELMO/$name"
done
list_photos "$fat" fat >"$out/folder_fat16.files.tsv"

# --- exFAT --------------------------------------------------------------------------------
ex=$work/folder_exfat.img
truncate -s 16M "$ex"
loop=$(losetup -f --show "$ex")
mkfs.exfat -c 4K -L FOLDERCARD "$loop" >/dev/null
mount.exfat-fuse "$loop" "$mnt"
mkdir -p "$mnt/DCIM/100VELMO"
for n in $(seq 1 40); do
  name=$(printf 'IMG_%04d.JPG' "$n")
  cp -p "$work/photos/$name" "$mnt/DCIM/100VELMO/$name"
done
fusermount -u "$mnt"
losetup -d "$loop"
loop=""
list_photos "$ex" exfat >"$out/folder_exfat.files.tsv"

for f in folder_fat16.img folder_exfat.img; do
  gzip -9n <"$work/$f" >"$out/$f.gz"
done
