#!/usr/bin/env bash
# bench_container_scan.sh [BUILD] [GIB]: the full scan's throughput on the mixed image (2 GiB
# unless GIB says otherwise) as a raw file, as an EWF evidence file (E01, deflate) and as a
# QCOW2 virtual disk, each measured by bench_full_scan beside plain reading of the same
# source. The containers are made once in the build folder, from the image that
# bench_full_scan makes there. Run it under `taskset -c 0,1` for the two-core figure.
#
# Needs: ewf-tools, qemu-utils.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
gib=${2:-2}
bench="$build/bench/scan/bench_full_scan"
raw="$build/bench_full_scan_${gib}g.img"
e01="$build/bench_container_${gib}g"
qcow="$build/bench_container_${gib}g.qcow2"

if [ ! -f "$raw" ]; then "$bench" --gib "$gib" --rounds 1 --mode "full scan" >/dev/null; fi
if [ ! -f "$e01.E01" ]; then
  ewfacquire -u -q -t "$e01" -c deflate:fast -f encase6 -S 8GiB "$raw" >/dev/null
fi
if [ ! -f "$qcow" ]; then qemu-img convert -q -f raw -O qcow2 "$raw" "$qcow"; fi

for source in "$raw" "$e01.E01" "$qcow"; do
  echo "== $(basename "$source") ($(du -h --apparent-size "$source" | cut -f1) on disk)"
  "$bench" --rounds 3 --mode "full scan" "$source" | grep -E '^best|^peak'
done
