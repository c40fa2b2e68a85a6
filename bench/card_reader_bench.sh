#!/usr/bin/env bash
# card_reader_bench.sh [BUILD_DIR] [SIZE] [MIB_PER_S] [MEMORY]: a camera card read through a
# throttled card reader with less page cache than the card, side by side with `dd` and PhotoRec.
#
# The card is made at bench time into a temporary folder (never kept): a FAT32 card with 32 KiB
# clusters and an exFAT card of SIZE (default 4G; FAT32 with 32 KiB clusters needs at least 2.1G),
# filled to 80% with photos that ImageMagick
# makes and H.264 clips that ffmpeg makes, folders of 500 like a camera's, then every tenth
# file deleted with the file system's own tool. Each card is served as a read-only loop device
# (direct I/O, so the backing file is not cached twice), throttled by a blkio cgroup to
# MIB_PER_S (default 90) and run in a memory cgroup held to MEMORY (default: a quarter of the
# card), so that every command reads the card at the reader's speed, once. The device's cache
# is flushed before each command (blockdev --flushbufs: this device only, nothing global).
#
# BENCH_CARDS (default "fat32 exfat", and "warm8g") and BENCH_CORES (default "0,1 all") choose what runs.
#
# Printed per card and per core set (taskset -c 0,1, then all cores), in seconds of wall time
# and peak memory (GNU time): dd, velmora scan, velmora recover (everything), velmora recover
# --deleted-only and photorec; and each one's ratio to dd.
#
# warm8g: an 8 GiB FAT32 card built sparse (SIZE of photos and clips, the rest never written),
# scanned on two cores warm (the image in the page cache, against `cat` of it) and cold (a
# direct-I/O loop device flushed before each run, against a direct read of the device; the
# never-written holes of a sparse image cost the disk nothing, so a card written whole gives the
# truer cold figure), with the ratios
# of the plain read's time to the scan's; then `perf record` of the warm scan and the top entries
# of its report (perf must be installed; without it the profile is left out).
#
# Needs: root (loop devices, cgroup v1 blkio and memory controllers), dosfstools, mtools,
# exfatprogs, exfat-fuse, ImageMagick, ffmpeg, testdisk (photorec), GNU time, util-linux.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
size=${2:-4G}
rate=${3:-90}
velmora=$build/src/cli/velmora
[ -x "$velmora" ] || { echo "no $velmora: build first" >&2; exit 1; }
bytes=$(numfmt --from=iec "$size")
memory=${4:-$((bytes / 4))}

work=$(mktemp -d "$build/card-reader-bench.XXXXXX")
group=velmora-card-reader-$$
loop=""
mnt=$work/mnt
cleanup() {
  cd /
  if mountpoint -q "$mnt" 2>/dev/null; then fusermount -u "$mnt" 2>/dev/null || umount "$mnt" || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  for c in blkio memory; do rmdir "/sys/fs/cgroup/$c/$group" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"

# --- the files: distinct photos and clips, as a camera leaves them ---------------------------
make_media() {
  local media=$work/media
  mkdir -p "$media"
  for i in $(seq 1 8); do
    convert -seed "$i" -size 3000x2000 plasma:fractal -blur 0x1 -quality 92 "$media/p$i.jpg"
  done
  for i in 1 2 3; do
    ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$((6 * i))" \
      -f lavfi -i "sine=frequency=$((300 * i)):duration=$((6 * i))" -c:v libx264 -preset veryfast \
      -c:a aac -shortest "$media/c$i.mp4"
  done
}

# Copies the media into TREE until it holds TARGET bytes: DCIM/1xxCAMER folders of 500, a clip
# after every 40 photos. Each copy gets a few bytes of its own after the picture's end, so no
# two files are the same.
fill_tree() {
  local tree=$1 target=$2 total=0 n=0 folder="" name
  local photos=("$work"/media/p*.jpg) clips=("$work"/media/c*.mp4)
  while [ "$total" -lt "$target" ]; do
    if [ $((n % 500)) = 0 ]; then folder=$tree/DCIM/$((100 + n / 500))CAMER; mkdir -p "$folder"; fi
    if [ $((n % 40)) = 39 ]; then
      name=$folder/MVI_$(printf %04d "$n").MP4
      cp "${clips[$((n / 40 % ${#clips[@]}))]}" "$name"
    else
      name=$folder/IMG_$(printf %04d "$n").JPG
      cp "${photos[$((n % ${#photos[@]}))]}" "$name"
      printf 'copy %08d' "$n" >>"$name"
    fi
    total=$((total + $(stat -c %s "$name")))
    n=$((n + 1))
  done
  # Every tenth file, to be deleted once it is on the card.
  (cd "$tree" && find DCIM -type f | sort | awk 'NR % 10 == 5') >"$work/delete"
}

make_fat32() {
  local img=$work/fat32.img
  truncate -s "$size" "$img"
  mkfs.vfat -F 32 -s 64 -n CAMERA "$img" >/dev/null
  rm -rf "$work/tree"
  fill_tree "$work/tree" $((bytes * 8 / 10))
  mcopy -s -m -i "$img" "$work/tree"/* ::/
  sed 's|^|::/|' "$work/delete" | tr '\n' '\0' | xargs -0 -n 200 mdel -i "$img"
  rm -rf "$work/tree"
}

make_exfat() {
  local img=$work/exfat.img
  truncate -s "$size" "$img"
  loop=$(losetup -f --show "$img")
  mkfs.exfat -L CAMERA -c 131072 "$loop" >/dev/null
  mount.exfat-fuse "$loop" "$mnt"
  rm -rf "$work/tree"
  fill_tree "$work/tree" $((bytes * 8 / 10))
  cp -r "$work/tree"/* "$mnt"/
  (cd "$mnt" && tr '\n' '\0' <"$work/delete" | xargs -0 rm --)
  fusermount -u "$mnt"
  losetup -d "$loop"
  loop=""
  rm -rf "$work/tree"
}

# --- serving and timing ---------------------------------------------------------------------
serve() {  # IMAGE: the throttled read-only loop device in $loop
  loop=$(losetup -r --direct-io=on -f --show "$1")
  local majmin
  majmin=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
  mkdir -p "/sys/fs/cgroup/blkio/$group" "/sys/fs/cgroup/memory/$group"
  echo "$majmin $((rate * 1048576))" >"/sys/fs/cgroup/blkio/$group/blkio.throttle.read_bps_device"
  echo "$memory" >"/sys/fs/cgroup/memory/$group/memory.limit_in_bytes"
}

unserve() {
  losetup -d "$loop"
  loop=""
}

# LABEL CPUS COMMAND...: one run in the cgroups, from a flushed device cache.
timed() {
  local label=$1 cpus=$2; shift 2
  blockdev --flushbufs "$loop"
  rm -rf "$work/out"
  mkdir -p "$work/out"
  /usr/bin/time -o "$work/time" -f '%e %M' taskset -c "$cpus" sh -c \
    'echo $$ >/sys/fs/cgroup/blkio/'"$group"'/cgroup.procs; echo $$ >/sys/fs/cgroup/memory/'"$group"'/cgroup.procs; exec "$@"' \
    sh "$@" >"$work/log" 2>&1 || true
  local seconds kib
  read -r seconds kib < <(tail -1 "$work/time")
  [ "$label" = dd ] && ddSeconds=$seconds
  local files
  files=$(find "$work/out" -type f ! -name 'report*' ! -name '*.xml' 2>/dev/null | wc -l)
  printf '  %-28s %8.1f s  %6.2fx dd  %7d MiB peak  %6d files\n' "$label" "$seconds" \
    "$(awk -v a="$seconds" -v b="$ddSeconds" 'BEGIN { print a / b }')" $((kib / 1024)) "$files"
  rm -rf "$work/out"
}

bench_card() {  # NAME IMAGE
  echo "$1: $size, $(du -h --apparent-size "$2" | cut -f1) image, reader throttled to $rate MiB/s," \
    "memory held to $((memory / 1048576)) MiB"
  serve "$2"
  for cpus in ${BENCH_CORES:-0,1 all}; do
    [ "$cpus" = all ] && cpus="0-$(($(nproc) - 1))"
    echo " cores $cpus"
    ddSeconds=1
    timed dd "$cpus" dd if="$loop" of=/dev/null bs=4M
    timed "velmora scan" "$cpus" "$velmora" scan "$loop"
    timed "velmora recover" "$cpus" "$velmora" recover "$loop" --to "$work/out" --allow-same-disk
    timed "velmora recover --deleted-only" "$cpus" "$velmora" recover "$loop" --to "$work/out" --deleted-only \
      --allow-same-disk
    if command -v photorec >/dev/null; then
      timed photorec "$cpus" photorec /d "$work/out/rec" /cmd "$loop" partition_none,fileopt,everything,enable,search
    fi
  done
  unserve
}

seconds_of() {  # COMMAND...: wall seconds
  /usr/bin/time -o "$work/time" -f '%e' "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time"
}

warm_cold() {
  local img=$work/card8g.img scan read
  truncate -s 8G "$img"
  mkfs.vfat -F 32 -s 64 -n CAMERA "$img" >/dev/null
  rm -rf "$work/tree"
  fill_tree "$work/tree" "$bytes"
  mcopy -s -m -i "$img" "$work/tree"/* ::/
  sed 's|^|::/|' "$work/delete" | tr '\n' '\0' | xargs -0 -n 200 mdel -i "$img"
  rm -rf "$work/tree"
  echo "8 GiB FAT32 card, $size of files, built sparse; 2 cores"
  cat "$img" >/dev/null
  read=$(seconds_of taskset -c 0,1 cat "$img")
  scan=$(seconds_of taskset -c 0,1 "$velmora" scan "$img")
  printf '  warm: cat %.2f s, scan %.2f s: the scan at %.2fx the plain read\n' "$read" "$scan" \
    "$(awk -v a="$read" -v b="$scan" 'BEGIN { print a / b }')"
  loop=$(losetup -r --direct-io=on -f --show "$img")
  blockdev --flushbufs "$loop"
  read=$(seconds_of taskset -c 0,1 dd if="$loop" of=/dev/null bs=4M iflag=direct)
  blockdev --flushbufs "$loop"
  scan=$(seconds_of taskset -c 0,1 "$velmora" scan "$loop")
  printf '  cold: direct read %.2f s, scan %.2f s: the scan at %.2fx the disk read\n' "$read" "$scan" \
    "$(awk -v a="$read" -v b="$scan" 'BEGIN { print a / b }')"
  unserve
  if command -v perf >/dev/null; then
    echo "  profile of the warm scan (perf record -F 999 -g, self time):"
    taskset -c 0,1 perf record -q -F 999 -g -o "$work/perf.data" "$velmora" scan "$img" >/dev/null 2>&1 || true
    perf report -q -i "$work/perf.data" --no-children --stdio --sort symbol -g none 2>/dev/null |
      grep -v '^$' | head -15 | sed -e 's/[ -]*$//' -e 's/^/    /'
  fi
  rm -f "$img"
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
make_media
for card in ${BENCH_CARDS:-fat32 exfat}; do
  case "$card" in
    fat32) make_fat32; bench_card "FAT32, 32 KiB clusters" "$work/fat32.img"; rm -f "$work/fat32.img" ;;
    exfat) make_exfat; bench_card "exFAT, 128 KiB clusters" "$work/exfat.img"; rm -f "$work/exfat.img" ;;
    warm8g) warm_cold ;;
    *) echo "card_reader_bench.sh: unknown card $card" >&2; exit 2 ;;
  esac
done
