#!/usr/bin/env bash
# Makes camera cards on which deleted photos, clips and recordings lie in two or three pieces,
# the way a used card ends up: the camera writes a new shot into the gaps that deleted shots
# left between kept ones, and later that shot is deleted too.
#   tools/make_fragmented_cards.sh OUTDIR
# Writes OUTDIR/fragmented_fat32.img.gz with OUTDIR/fragmented_fat32.golden.tsv, and
# OUTDIR/fragmented_exfat.img.gz with OUTDIR/fragmented_exfat.golden.tsv. Each golden line
# describes one deleted file that was split:
#   PATH <TAB> SIZE <TAB> SHA-256 <TAB> PIECES <TAB> RUNS
# where RUNS are the file's clusters before deletion, as FIRST-LAST cluster numbers of the
# volume separated by spaces (read from the FAT / from the live file system before deleting).
# Needs: mkfs.vfat (dosfstools), mtools, mkfs.exfat (exfatprogs), exfat-fuse, losetup,
# ImageMagick, exiftool (libimage-exiftool-perl), ffmpeg, sox. Run as root (loop device).
set -euo pipefail
outdir=${1:?usage: make_fragmented_cards.sh OUTDIR}
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d)
mnt=$work/mnt
loopdev=
cleanup() {
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || fusermount -u "$mnt" || true; fi
  if [[ -n $loopdev ]]; then losetup -d "$loopdev" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in earlier on PATH
export MTOOLS_SKIP_CHECK=1

# --- The shots: real files from real tools --------------------------------------------------
src=$work/src
mkdir -p "$src"
photo() {  # photo NAME SEED WIDTH HEIGHT
  "$convert" -size "$3x$4" "plasma:fractal" -seed "$2" -quality 90 "$src/$1"
  exiftool -q -overwrite_original -Make="Fieldcam" -Model="FC-20" \
    -DateTimeOriginal="2024:06:0$(( $2 % 9 + 1 )) 10:1$(( $2 % 10 )):00" "$src/$1"
}
# The deleted shots that end up in pieces.
photo IMG_0101.JPG 11 400 300
photo IMG_0102.JPG 12 480 360
photo IMG_0103.JPG 13 400 300
photo IMG_0104.JPG 14 520 390
ffmpeg -loglevel error -f lavfi -i testsrc=duration=2:size=192x144:rate=12 \
  -f lavfi -i sine=frequency=660:duration=2 -c:v mpeg4 -q:v 4 -c:a aac -shortest \
  "$src/MOV_0105.MP4"
ffmpeg -loglevel error -f lavfi -i testsrc2=duration=2:size=192x144:rate=12 -c:v mpeg4 -q:v 4 \
  "$src/MOV_0106.MOV"
sox -n -r 16000 -c 1 -b 16 "$src/REC_0107.WAV" synth 1.5 sine 440 fade 0.1 1.5 0.1
sox -n -r 22050 -c 2 -b 16 "$src/REC_0108.WAV" synth 1.2 pluck C4 pluck E4
# Kept shots that stay between the pieces.
for i in $(seq 1 28); do photo "KEEP_$i.JPG" $((100 + i)) 96 72; done

# name:pieces of each shot that is written into gaps and then deleted.
targets=(IMG_0101.JPG:2 IMG_0102.JPG:3 IMG_0103.JPG:2 IMG_0104.JPG:3
         MOV_0105.MP4:2 MOV_0106.MOV:3 REC_0107.WAV:2 REC_0108.WAV:3)

# gap_sizes BYTES PIECES CLUSTER: the byte sizes of the gaps that the shot will fill exactly.
gap_sizes() {
  local clusters=$(( ($1 + $3 - 1) / $3 )) pieces=$2 i left
  left=$clusters
  for ((i = 1; i < pieces; i++)); do
    echo $(( clusters / pieces * $3 ))
    left=$(( left - clusters / pieces ))
  done
  echo $(( left * $3 ))
}

sha() { sha256sum "$1" | cut -d' ' -f1; }

# runs_of "MSHOWFAT OUTPUT": "<13-22> <33-42>" -> "13-22 33-42" (single clusters as N-N).
runs_of() {
  sed -e 's/^[^<]*//' -e 's/[<>]//g' <<<"$1" | tr -s ' ' '\n' | grep -v '^$' |
    awk -F- '{ if (NF == 1) print $1 "-" $1; else print }' | paste -sd' '
}

# --- FAT32 --------------------------------------------------------------------------------
make_fat32() {
  local img=$work/fragmented_fat32.img cluster=512 golden=$outdir/fragmented_fat32.golden.tsv
  truncate -s 48M "$img"
  mkfs.vfat -F 32 -s 1 -n FIELDCAM -i 4a3b2c1d "$img" >/dev/null
  local dir=::/DCIM/100FIELD
  mmd -i "$img" ::/DCIM "$dir"
  # A camera's allocator takes the first free cluster from the front of the card; mtools
  # starts at the FSInfo next-free hint instead. Setting the hint to "unknown" (0xFFFFFFFF,
  # FSInfo sector 1, offset 492) before each write makes mtools search from cluster 2 too.
  first_fit() { printf '\xff\xff\xff\xff' | dd of="$img" bs=1 seek=$((512 + 492)) conv=notrunc status=none; }
  local keep=1 gapno=1 t name pieces size g gaps=()
  for t in "${targets[@]}"; do
    name=${t%%:*} pieces=${t##*:}
    size=$(stat -c %s "$src/$name")
    for g in $(gap_sizes "$size" "$pieces" "$cluster"); do
      first_fit; mcopy -i "$img" "$src/KEEP_$keep.JPG" "$dir/IMG_$((1000 + keep)).JPG"; keep=$((keep + 1))
      head -c "$g" /dev/urandom > "$work/GAP_$gapno.DAT"
      first_fit; mcopy -i "$img" "$work/GAP_$gapno.DAT" "$dir/DSC_$((2000 + gapno)).JPG"
      gaps+=("$dir/DSC_$((2000 + gapno)).JPG"); gapno=$((gapno + 1))
    done
    first_fit; mcopy -i "$img" "$src/KEEP_$keep.JPG" "$dir/IMG_$((1000 + keep)).JPG"; keep=$((keep + 1))
  done
  # The gap shots are deleted; the new shots go into their clusters.
  mdel -i "$img" "${gaps[@]}"
  : >"$golden"
  for t in "${targets[@]}"; do
    name=${t%%:*} pieces=${t##*:}
    first_fit; mcopy -i "$img" "$src/$name" "$dir/$name"
    local runs
    runs=$(runs_of "$(mshowfat -i "$img" "$dir/$name")")
    local got
    got=$(wc -w <<<"$runs")
    if [[ $got != "$pieces" ]]; then echo "$name: $got pieces ($runs), wanted $pieces" >&2; exit 1; fi
    printf 'DCIM/100FIELD/%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$src/$name")" \
      "$(sha "$src/$name")" "$pieces" "$runs" >>"$golden"
  done
  for t in "${targets[@]}"; do mdel -i "$img" "$dir/${t%%:*}"; done
  fsck.fat -n "$img" >/dev/null
  gzip -9 -n -c "$img" >"$outdir/fragmented_fat32.img.gz"
  echo "wrote $outdir/fragmented_fat32.img.gz"
}

# --- exFAT --------------------------------------------------------------------------------
# exfat-fuse allocates first-fit from the start of the heap for a new file and keeps a
# deleted entry's first cluster and size, as cameras do. The true extents come from The
# Sleuth Kit's istat before the shots are deleted (sectors, turned into cluster numbers).
make_exfat() {
  local img=$work/fragmented_exfat.img cluster=4096 golden=$outdir/fragmented_exfat.golden.tsv
  truncate -s 24M "$img"
  mkfs.exfat -c "$cluster" -L FIELDCAM "$img" >/dev/null
  local heap spc
  heap=$(od -An -tu4 -j88 -N4 "$img" | tr -d ' ')
  spc=$(( 1 << $(od -An -tu1 -j109 -N1 "$img" | tr -d ' ') ))
  mkdir -p "$mnt"
  loopdev=$(losetup -f --show "$img")
  mount.exfat-fuse "$loopdev" "$mnt"
  local dir=$mnt/DCIM/100FIELD
  mkdir -p "$dir"
  local keep=1 gapno=1 t name pieces size g gaps=()
  for t in "${targets[@]}"; do
    name=${t%%:*} pieces=${t##*:}
    size=$(stat -c %s "$src/$name")
    for g in $(gap_sizes "$size" "$pieces" "$cluster"); do
      cp "$src/KEEP_$keep.JPG" "$dir/IMG_$((1000 + keep)).JPG"; keep=$((keep + 1))
      head -c "$g" /dev/urandom >"$dir/DSC_$((2000 + gapno)).JPG"
      gaps+=("$dir/DSC_$((2000 + gapno)).JPG"); gapno=$((gapno + 1))
      sync
    done
    cp "$src/KEEP_$keep.JPG" "$dir/IMG_$((1000 + keep)).JPG"; keep=$((keep + 1))
    sync
  done
  rm "${gaps[@]}"
  sync
  for t in "${targets[@]}"; do cp "$src/${t%%:*}" "$dir/"; sync; done
  umount "$mnt"
  : >"$golden"
  local inode runs got
  for t in "${targets[@]}"; do
    name=${t%%:*} pieces=${t##*:}
    inode=$(fls -r -p -f exfat "$img" | awk -v n="DCIM/100FIELD/$name" -F'\t' '$2 == n { split($1, a, " "); sub(":", "", a[2]); print a[2] }')
    runs=$(istat -r -f exfat "$img" "$inode" | awk -v heap="$heap" -v spc="$spc" '
      /Starting address:/ { s = $3 + 0; sub(",", "", $3); n = $5 + 0
        first = int((s - heap) / spc) + 2; last = int((s + n - 1 - heap) / spc) + 2
        printf "%s%d-%d", sep, first, last; sep = " " }')
    got=$(wc -w <<<"$runs")
    if [[ $got != "$pieces" ]]; then echo "$name: $got pieces ($runs), wanted $pieces" >&2; exit 1; fi
    printf 'DCIM/100FIELD/%s\t%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$src/$name")" \
      "$(sha "$src/$name")" "$pieces" "$runs" >>"$golden"
  done
  mount.exfat-fuse "$loopdev" "$mnt"
  for t in "${targets[@]}"; do rm "$dir/${t%%:*}"; done
  umount "$mnt"
  losetup -d "$loopdev"
  loopdev=
  gzip -9 -n -c "$img" >"$outdir/fragmented_exfat.img.gz"
  echo "wrote $outdir/fragmented_exfat.img.gz"
}

make_fat32
make_exfat
