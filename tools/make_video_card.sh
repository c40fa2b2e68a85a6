#!/usr/bin/env bash
# Makes the clips and the card of the wizard's video-still tests, at test time, into OUTDIR
# (never committed):
#
#   tools/make_video_card.sh OUTDIR
#
# OUTDIR/blue.mp4   H.264 MP4, 320x240, 3 s of one colour (0x2040C0), index first
# OUTDIR/green.mov  QuickTime MOV (H.264), 160x120, 2 s of 0x30C040
# OUTDIR/cut.mp4    blue.mp4 with a longer, changing picture (testsrc2, 4 s) cut to its first
#                   60 %: the index and the first frames are there, the end is not
# OUTDIR/headless.mp4  an MP4 with its index last, cut to its first half: the index is gone
# OUTDIR/card.img   a 24 MiB FAT16 card of 512-byte clusters holding all four and
#                   noise.bin (1 MiB of random bytes) written into a 200 KiB gap left by a
#                   deleted file, so that it lies in two pieces
# Needs: ffmpeg, dosfstools, mtools, coreutils.
set -euo pipefail
out=${1:?OUTDIR}
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i color=c=0x2040C0:s=320x240:d=3:r=25 -c:v libx264 -pix_fmt yuv420p -movflags +faststart blue.mp4
ff -f lavfi -i color=c=0x30C040:s=160x120:d=2:r=25 -c:v libx264 -pix_fmt yuv420p -f mov green.mov
ff -f lavfi -i testsrc2=s=320x240:d=4:r=25 -c:v libx264 -pix_fmt yuv420p -g 10 -movflags +faststart long.mp4
head -c $(( $(stat -c %s long.mp4) * 6 / 10 )) long.mp4 > cut.mp4
ff -f lavfi -i testsrc2=s=320x240:d=4:r=25 -c:v libx264 -pix_fmt yuv420p tail.mp4
head -c $(( $(stat -c %s tail.mp4) / 2 )) tail.mp4 > headless.mp4
rm -f long.mp4 tail.mp4
head -c 1048576 /dev/urandom > noise.bin
head -c 204800 /dev/urandom > gap.bin
head -c 4096 /dev/urandom > after.bin
truncate -s 24M card.img
mkfs.vfat -F 16 -s 1 -n VIDEOS card.img >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -i card.img gap.bin after.bin ::/
mdel -i card.img ::/gap.bin
mcopy -i card.img noise.bin blue.mp4 green.mov cut.mp4 headless.mp4 ::/
rm -f gap.bin after.bin
