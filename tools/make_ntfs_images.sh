#!/usr/bin/env bash
# Makes the NTFS test images under tests/data/ntfs/ with the real tools: mkntfs formats an
# image file, ntfs-3g mounts it through FUSE and the files are written through the mount.
# Next to the gzipped image goes a golden dump of what was written (tests/data/ntfs/README.md
# explains its columns). Needs: ntfs-3g (mkntfs, ntfs-3g, fusermount), attr (setfattr),
# openssl, coreutils, gzip; run as root (FUSE).
#
# The image (16 MiB, 4 KiB clusters so that ntfs-3g compresses, 1 KiB file records) holds:
# nested folders, long and Unicode names, a resident file, a sparse file, files in a folder
# with the compressed flag, a folder with enough entries for index buffers, a heavily
# fragmented file, and at the end a deleted file, a deleted folder with its contents and a
# deleted large file. Nothing is created after the deletions, so their records and clusters
# are still intact in the image.
set -euo pipefail
# NTFS_IMAGES names the images to make (default: all): files zeroed_boot huge_sparse.

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/ntfs}
work=$(mktemp -d)
mnt=$work/mnt
cleanup() {
  cd /
  mountpoint -q "$mnt" 2>/dev/null && fusermount -u "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$mnt"

# Deterministic bytes: AES-CTR over zeros with a key made from SEED.
bytes() {  # COUNT SEED
  head -c "$1" /dev/zero |
    openssl enc -aes-128-ctr -nosalt -K "$(printf '%s' "$2" | sha256sum | cut -c1-32)" \
      -iv 00000000000000000000000000000000
}

# Text that compresses well but is not one repeated byte.
text() {  # COUNT WORD
  seq -f '%06.0f' 0 $(($1 / 20 + 1)) | sed "s/.*/$2 line & of the test text/" | head -c "$1" || true
}

# One golden line: record number, deleted flag, size, mtime (Unix ns), sha256, path.
golden_line() {  # FILE RELPATH DELETED
  local f=$1 ino size mtime hash
  ino=$(stat -c %i "$f")
  mtime=$(stat -c %.9Y "$f" | tr -d .)
  if [ -d "$f" ]; then
    size=0 hash=-
  else
    size=$(stat -c %s "$f") hash=$(sha256sum <"$f" | cut -c1-64)
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$ino" "$3" "$size" "$mtime" "$hash" "$2"
}

make_files_image() {
  img=$work/ntfs_files.img
  truncate -s 16M "$img"
  # mkntfs warns that an image file has no geometry for booting; that is intended.
  mkntfs -F -Q -q -c 4096 -s 512 -L VelmoraNTFS "$img" 2>/dev/null
  ntfs-3g -o compression "$img" "$mnt"
  cd "$mnt"

  # Nested folders and a resident file (its data fits in the record).
  mkdir -p docs/reports/2023/q1
  text 3000 summary >docs/reports/2023/q1/summary.txt
  printf 'tiny resident file\n' >docs/small.txt
  # Long and Unicode names (one outside the BMP, stored as a surrogate pair).
  long=$(printf 'long_name_%.0s' $(seq 1 20))end.txt
  text 5000 long >"docs/$long"
  text 7000 unicode >"docs/Ünïcødé ファイル 📷.txt"
  # A sparse file: 1 MiB with data only in the middle.
  truncate -s 1M sparse.bin
  bytes 12288 sparse | dd of=sparse.bin bs=4096 seek=128 conv=notrunc status=none
  # A folder with the compressed flag: files written into it are compressed by ntfs-3g.
  mkdir packed
  setfattr -h -v 0x00000800 -n system.ntfs_attrib_be packed
  text 200000 packed >packed/text.txt
  { bytes 70000 mixed; text 90000 mixed; } >packed/mixed.bin
  # Enough entries for the folder's index to need index buffers.
  mkdir many
  for i in $(seq 1 150); do printf 'entry %d\n' "$i" >"many/entry_with_a_longer_name_$i.txt"; done
  # Files to be deleted at the end.
  text 20000 gone >gone.txt
  mkdir olddir
  text 9000 old1 >olddir/first.txt
  printf 'second old file\n' >olddir/second.txt

  # A heavily fragmented file: fill the free space with a ballast file and small fillers,
  # free every other filler and write the file into the gaps.
  mkdir filler
  free_kib=$(df -k --output=avail . | tail -1)
  filler_count=120
  ballast_kib=$((free_kib - filler_count * 12 - 512))
  yes "ballast block of the test image" | head -c $((ballast_kib * 1024)) >ballast.bin || true
  for i in $(seq 1 $filler_count); do text 8192 "filler$i" >"filler/f$i.txt"; done
  # The allocator keeps a zone free for the MFT to grow into; a second ballast written until
  # the volume is full takes that zone as well, so the freed fillers are the only free space.
  yes "second ballast block" | head -c 16M >ballast2.bin 2>/dev/null || true
  for i in $(seq 1 2 $filler_count); do rm "filler/f$i.txt"; done
  text $((filler_count / 2 * 8192 - 8192)) fragmented >fragmented.bin
  sync

  # The golden dump of what exists, then the deletions (recorded before they happen).
  golden=$work/golden.tsv
  find . -mindepth 1 | LC_ALL=C sort | while read -r p; do golden_line "$p" "${p#./}" 0; done >"$golden"
  rm ballast.bin ballast2.bin
  for p in gone.txt olddir/first.txt olddir/second.txt olddir; do
    sed -i "/\t$(printf '%s' "$p" | sed 's|/|\\/|g')\$/d" "$golden"
  done
  for p in gone.txt olddir/first.txt olddir/second.txt; do golden_line "$p" "$p" 1 >>"$golden"; done
  sed -i '/\tballast2\{0,1\}.bin$/s/^\([0-9]*\)\t0\t/\1\t1\t/' "$golden"
  rm gone.txt olddir/first.txt olddir/second.txt
  # Removing its files changes the folder's times: its line is taken once it is empty.
  golden_line olddir olddir 1 >>"$golden"
  rmdir olddir
  cd /
  fusermount -u "$mnt"

  gzip -n -9 -c "$img" >"$out/ntfs_files.img.gz"
  LC_ALL=C sort -k6 "$golden" >"$out/ntfs_files.golden.tsv"
}

# An NTFS volume in an MBR partition (sectors 2048 to 34815 of a 20 MiB disk) whose boot
# sector was zeroed after the files were written: the full scan must find it from the backup
# boot sector at the volume's last sector and from its MFT. One file and one folder with a
# file are deleted at the end.
make_zeroed_boot_image() {
  local disk=$work/ntfs_zeroed_boot.img vol=$work/zeroed_vol.img golden=$work/zeroed.tsv
  truncate -s 20M "$disk"
  printf 'label: dos\nstart=2048, size=32768, type=7\n' | sfdisk -q "$disk"
  truncate -s $((32768 * 512)) "$vol"
  mkntfs -F -Q -q -c 4096 -s 512 -p 2048 -H 255 -S 63 -L ZeroedBoot "$vol" 2>/dev/null
  ntfs-3g "$vol" "$mnt"
  cd "$mnt"
  mkdir -p photos/2024 notes
  bytes 150000 photo1 >photos/2024/beach.jpg
  bytes 64000 photo2 >photos/2024/hills.jpg
  text 12000 notes >notes/todo.txt
  printf 'resident note\n' >notes/short.txt
  text 30000 readme >readme.txt
  text 18000 lost >lost.txt
  mkdir trash
  text 6000 trash >trash/old.txt
  sync
  find . -mindepth 1 | LC_ALL=C sort | while read -r p; do golden_line "$p" "${p#./}" 0; done >"$golden"
  sed -i '/\t\(lost.txt\|trash\|trash\/old.txt\)$/d' "$golden"
  golden_line lost.txt lost.txt 1 >>"$golden"
  golden_line trash/old.txt trash/old.txt 1 >>"$golden"
  rm lost.txt trash/old.txt
  golden_line trash trash 1 >>"$golden"
  rmdir trash
  cd /
  fusermount -u "$mnt"
  dd if="$vol" of="$disk" bs=512 seek=2048 conv=notrunc status=none
  dd if=/dev/zero of="$disk" bs=512 seek=2048 count=1 conv=notrunc status=none
  gzip -n -9 -c "$disk" >"$out/ntfs_zeroed_boot.img.gz"
  LC_ALL=C sort -k6 "$golden" >"$out/ntfs_zeroed_boot.golden.tsv"
}

# A 16 MiB volume holding a 5 GiB sparse file (a virtual disk's way: data at its start and
# end, holes between) beside a small text file. Its size passes what the device holds and
# the 4 GiB - 1 that FAT can store.
make_huge_sparse_image() {
  local img=$work/ntfs_huge_sparse.img
  truncate -s 16M "$img"
  mkntfs -F -Q -q -c 4096 -s 512 -L HugeSparse "$img" 2>/dev/null
  ntfs-3g "$img" "$mnt"
  cd "$mnt"
  truncate -s 5G disk.vhd
  bytes 8192 head | dd of=disk.vhd bs=4096 conv=notrunc status=none
  bytes 4096 tail | dd of=disk.vhd bs=4096 seek=$(((5 << 30) / 4096 - 1)) conv=notrunc status=none
  text 2000 small >small.txt
  cd /
  fusermount -u "$mnt"
  gzip -n -9 -c "$img" >"$out/ntfs_huge_sparse.img.gz"
}

for image in ${NTFS_IMAGES:-files zeroed_boot huge_sparse}; do
  case $image in
    files) make_files_image ;;
    zeroed_boot) make_zeroed_boot_image ;;
    huge_sparse) make_huge_sparse_image ;;
    *) echo "unknown image: $image" >&2; exit 2 ;;
  esac
done
