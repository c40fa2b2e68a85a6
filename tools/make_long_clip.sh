#!/bin/bash
# Writes an MP4 clip longer than the carving size limit, the way action cameras and phones
# write them: ftyp, free, one media data box, and the movie box last. ffmpeg muxes a Motion
# JPEG stream (one noise picture repeated) without re-encoding, so a 150 MB clip takes
# seconds. The tests run this at test time into their own temporary folder.
#
# Needs (Debian): ffmpeg.
# Usage: tools/make_long_clip.sh OUTPUT.mp4 [MEGABYTES] (default 150)
set -euo pipefail
out=${1:?usage: make_long_clip.sh OUTPUT.mp4 [MEGABYTES]}
megabytes=${2:-150}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i "nullsrc=s=1280x720,geq=random(1)*255:128:128" -frames:v 1 -q:v 2 \
  -fflags +bitexact "$work/noise.jpg"
picture=$(stat -c %s "$work/noise.jpg")
frames=$(((megabytes * 1000000 + picture - 1) / picture))
for _ in $(seq 1 "$frames"); do cat "$work/noise.jpg"; done >"$work/clip.mjpeg"
ffmpeg -v error -y -f mjpeg -framerate 25 -i "$work/clip.mjpeg" -c copy -fflags +bitexact -f mp4 "$out"
