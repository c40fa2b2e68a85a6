#!/usr/bin/env bash
# Makes the dynamic-disk test images under tests/data/ldm/: three member disks of one disk
# group ("VelmoraDg0") holding a simple, a spanned (2 disks), a striped (3 disks, 64 KiB
# stripes), a mirrored (2 disks) and a RAID-5 (3 disks) volume. Each volume's contents are a
# FAT32 file system made by mkfs.vfat and filled by mcopy; tools/lib/ldm_layout.py then cuts
# each volume into its member pieces and writes the partition table and the LDM database
# (private headers, tables of contents, VMDB and VBLKs) from the published layout, because no
# Linux tool writes LDM. The files put into each volume are listed with their SHA-256 in
# tests/data/ldm/files.sha256; the databases also seed fuzz/corpus/ldm_database. Needs: dosfstools, mtools, python3, gzip.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../tests/data/ldm}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000 MTOOLS_SKIP_CHECK=1

# Deterministic file contents: a text, a file that crosses many 64 KiB stripes, and a file in a
# folder that is not a multiple of the sector size.
make_files() {  # DIR SEED
  mkdir -p "$1/DOCS"
  printf 'volume %s: the quick brown fox jumps over the lazy dog\n' "$2" >"$1/README.TXT"
  python3 - "$1" "$2" <<'PY'
import hashlib, sys
folder, seed = sys.argv[1], sys.argv[2]
def stream(label, size):
    out, counter = bytearray(), 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}/{label}/{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])
open(f"{folder}/BIG.BIN", "wb").write(stream("big", 400_000))
open(f"{folder}/DOCS/NOTES.DAT", "wb").write(stream("notes", 70_003))
PY
}

: >"$work/files.sha256"
for n in 1 2 3 4 5; do
  vol=$work/volume$n.img
  truncate -s 36M "$vol"
  mkfs.vfat --invariant -F 32 -s 1 -n "DYNVOL$n" "$vol" >/dev/null
  make_files "$work/files$n" "$n"
  mcopy -i "$vol" -s -m "$work/files$n/README.TXT" "$work/files$n/BIG.BIN" "$work/files$n/DOCS" ::/
  (cd "$work/files$n" && find . -type f | sort | sed 's|^\./||' | xargs sha256sum |
    sed "s|  |  Volume$n/|") >>"$work/files.sha256"
done

python3 "$here/lib/ldm_layout.py" "$work" "$work"
for disk in 1 2 3; do
  gzip -n -9 -c "$work/ldm_disk$disk.img" >"$out/ldm_disk$disk.img.gz"
done
cp "$work/files.sha256" "$out/files.sha256"

# Fuzz seeds: the first 64 sectors of two disks' databases (table of contents, VMDB, VBLKs).
corpus=$here/../fuzz/corpus/ldm_database
mkdir -p "$corpus"
for disk in 1 3; do
  img=$work/ldm_disk$disk.img
  sectors=$(($(stat -c %s "$img") / 512))
  dd if="$img" of="$corpus/disk$disk.ldm" bs=512 skip=$((sectors - 2048)) count=64 status=none
done
