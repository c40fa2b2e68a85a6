#!/usr/bin/env bash
# Makes the lost-partition test images under tests/data/lostpart/ with the real tools:
# sfdisk and sgdisk lay out the partitions, mkfs.vfat, mkntfs and mkfs.exfat format them,
# mtools fills a card with files. Then the damage a recovery tool meets is done with dd: the
# MBR zeroed, both GPT headers zeroed, the partitions' first sectors zeroed.
#
# Writes volumes.tsv (image, start, sectors, file system, label of every volume, the size
# read back from each file system's own boot sector, NTFS's backup boot sector included) and card_files.tsv (path, size, SHA-256
# of every file put on the card). Needs: fdisk (sfdisk), gdisk (sgdisk), dosfstools, mtools,
# ntfs-3g (mkntfs), exfatprogs, gzip.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/lostpart}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
manifest=$out/volumes.tsv
printf 'image\tstart\tsectors\tfileSystem\tlabel\n' >"$manifest"

# A little-endian field of a volume file: FILE OFFSET BYTES.
field() { od -An -t "u$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

# Formats a volume file of SECTORS sectors and copies it into DISK at START.
# FAT32 and NTFS are told their start (hidden sectors), as a partitioning tool would.
volume() {  # DISK START SECTORS TYPE LABEL
  local disk=$1 start=$2 sectors=$3 type=$4 label=$5 vol=$work/vol.img size
  rm -f "$vol"
  truncate -s $((sectors * 512)) "$vol"
  case $type in
    FAT32)
      mkfs.vfat --invariant -F 32 -s 1 -h "$start" -n "$label" "$vol" >/dev/null
      size=$(field "$vol" 32 4) ;;
    NTFS)
      # mkntfs keeps the volume's last sector for the backup boot sector, outside the
      # boot sector's count: the volume is that count plus one.
      mkntfs -F -Q -q -L "$label" -p "$start" -H 255 -S 63 "$vol" >/dev/null 2>&1
      size=$(($(field "$vol" 40 8) + 1)) ;;
    exFAT)
      mkfs.exfat -L "$label" "$vol" >/dev/null
      size=$(field "$vol" 72 8) ;;
  esac
  dd if="$vol" of="$disk" bs=512 seek="$start" conv=notrunc status=none
  printf '%s\t%s\t%s\t%s\t%s\n' "$(basename "$disk" .img)" "$start" "$size" "$type" "$label" >>"$manifest"
}

zero() {  # DISK SECTOR
  dd if=/dev/zero of="$1" bs=512 seek="$2" count=1 conv=notrunc status=none
}

finish() {  # IMAGE
  gzip -n -9 -c "$1" >"$out/$(basename "$1").gz"
}

# Copies a disk image under a new name and repeats its manifest rows for it.
variant() {  # FROM TO
  cp "$work/$1.img" "$work/$2.img"
  awk -F'\t' -v OFS='\t' -v from="$1" -v to="$2" '$1 == from { $1 = to; print }' "$manifest" >"$work/rows"
  cat "$work/rows" >>"$manifest"
}

# (a) Three volumes on 1 MiB boundaries, as every partitioning tool of the last fifteen
# years lays them out: MBR by sfdisk, GPT by sgdisk.
img=$work/aligned_mbr.img
truncate -s 64M "$img"
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
unit: sectors
start=2048, size=69632, type=c
start=71680, size=16384, type=7
start=88064, size=16384, type=7
TABLE
volume "$img" 2048 69632 FAT32 ALIGNFAT
volume "$img" 71680 16384 NTFS ALIGNNTFS
volume "$img" 88064 16384 exFAT ALIGNEXFAT

img=$work/aligned_gpt.img
truncate -s 64M "$img"
sgdisk --clear --new=1:2048:71679 --typecode=1:0700 --new=2:71680:88063 --typecode=2:0700 \
  --new=3:88064:104447 --typecode=3:0700 "$img" >/dev/null
volume "$img" 2048 69632 FAT32 GPTFAT
volume "$img" 71680 16384 NTFS GPTNTFS
volume "$img" 88064 16384 exFAT GPTEXFAT

# (b) The same on cylinder boundaries of 255 heads x 63 sectors (sector 63, then multiples
# of 16,065), as DOS-era tools laid partitions out.
img=$work/cylinder_mbr.img
truncate -s 64M "$img"
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
unit: sectors
start=63, size=80262, type=c
start=80325, size=16065, type=7
start=96390, size=16065, type=7
TABLE
volume "$img" 63 80262 FAT32 CYLFAT
volume "$img" 80325 16065 NTFS CYLNTFS
volume "$img" 96390 16065 exFAT CYLEXFAT

# (c) The damage: the MBR zeroed; the GPT's primary header (sector 1) and backup header (the
# last sector) zeroed; and the MBR together with every partition's first sector zeroed, so
# only the backup boot sectors are left (FAT32 at +6, exFAT's backup region at +12, NTFS in
# the partition's last sector).
variant aligned_mbr aligned_mbr_zeroed
zero "$work/aligned_mbr_zeroed.img" 0
variant cylinder_mbr cylinder_mbr_zeroed
zero "$work/cylinder_mbr_zeroed.img" 0
variant aligned_gpt aligned_gpt_zeroed
zero "$work/aligned_gpt_zeroed.img" 1
zero "$work/aligned_gpt_zeroed.img" $(($(stat -c %s "$work/aligned_gpt_zeroed.img") / 512 - 1))
variant aligned_mbr aligned_mbr_first_zeroed
for s in 0 2048 71680 88064; do zero "$work/aligned_mbr_first_zeroed.img" "$s"; done

for name in aligned_mbr aligned_gpt cylinder_mbr aligned_mbr_zeroed cylinder_mbr_zeroed aligned_gpt_zeroed \
  aligned_mbr_first_zeroed; do
  finish "$work/$name.img"
done

# (d) A card with files in folders, fragmented files among them, whose MBR was zeroed, and
# the same card with its FAT32 boot sector zeroed as well (its FATs and the backup boot
# sector survive).
img=$work/card_files.img
truncate -s 48M "$img"
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
unit: sectors
start=2048, size=96256, type=c
TABLE
mkfs.vfat --invariant -F 32 -s 1 -h 2048 -n LOSTCARD --offset=2048 "$img" 48128 2>&1 >/dev/null |
  { grep -v 'block count mismatch' >&2 || true; }
offset=$((2048 * 512))
files=$out/card_files.tsv
: >"$files"
tick=0
# mtools writes where the FSInfo sector's next-free hint points; clearing the hint makes it
# take the first free cluster, so a file written after a delete fills the hole and goes on
# past the files that follow it: a fragmented file.
put() {  # PATH SIZE
  local src=$work/src
  tick=$((tick + 1))
  seq -f "$1 line %08g" 1 $(($2 / 10 + 1)) >"$src"
  truncate -s "$2" "$src"
  touch -d "2022-05-06 07:08:$((tick % 60)) UTC" "$src"
  printf '\377\377\377\377' | dd of="$img" bs=1 seek=$((offset + 512 + 492)) conv=notrunc status=none
  mcopy -m -i "$img@@$offset" "$src" "::$1"
  printf '%s\t%s\t%s\n' "$1" "$2" "$(sha256sum <"$src" | cut -d' ' -f1)" >>"$files"
}
forget() {  # PATH
  mdel -i "$img@@$offset" "::$1"
  awk -F'\t' -v p="$1" '$1 != p' "$files" >"$files.tmp"
  mv "$files.tmp" "$files"
}
mmd -i "$img@@$offset" ::DCIM ::DCIM/100CARD ::Documents
put DCIM/100CARD/IMG_0001.JPG 40000
put DCIM/100CARD/IMG_0002.JPG 52000
put DCIM/100CARD/IMG_0003.JPG 36000
forget DCIM/100CARD/IMG_0002.JPG
put "DCIM/100CARD/Holiday Video.MP4" 300000
put "Documents/Notes of the day.txt" 1500
forget DCIM/100CARD/IMG_0001.JPG
put "Documents/Long report name.txt" 90000
put README.TXT 700
printf '%s\t%s\t%s\t%s\t%s\n' card_files 2048 "$(dd if="$img" bs=512 skip=2048 count=1 status=none |
  od -An -t u4 -j 32 -N 4 | tr -d ' ')" FAT32 LOSTCARD >>"$manifest"
sort -o "$files" "$files"
zero "$img" 0
finish "$img"
variant card_files card_files_boot_zeroed
zero "$work/card_files_boot_zeroed.img" 2048
finish "$work/card_files_boot_zeroed.img"

ls -l "$out"
