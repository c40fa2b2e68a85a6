#!/bin/bash
# Makes the real picture, audio and video files that the media walk tests carve: each is
# written by the tool that owns its format. Called by tools/make_carving_corpus.sh, or alone.
#
# Needs (Debian): imagemagick libimage-exiftool-perl ffmpeg sox libsox-fmt-all.
# Usage: tools/make_media_corpus.sh [OUTPUT_DIR] (default tests/data/corpus).
# The files are committed; tests never run this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/lib/corpus_workdir.sh
source "$here/lib/corpus_workdir.sh"
corpus_workdir "$@"
# ImageMagick itself, not a wrapper that may stand earlier in PATH.
im=/usr/bin/convert

$im -size 96x64 gradient:navy-orange -fill white -draw "circle 48,32 48,12" \
  -fill black -draw "rectangle 8,8 30,20" src.png

# TIFF in both byte orders (libtiff puts the IFD after the strips), and one carrying Exif
# and maker tags written by exiftool, which rewrites the directory with an Exif IFD.
$im src.png -strip -compress none -define tiff:endian=lsb "$out/little_endian.tif"
$im src.png -strip -compress lzw -define tiff:endian=msb "$out/big_endian.tif"
$im src.png -strip -compress none -define tiff:endian=lsb exif.tif
exiftool -q -overwrite_original -Make=Velmora -Model=Corpus -DateTimeOriginal="2023:11:14 22:13:20" \
  -ExposureTime=1/125 exif.tif
cp exif.tif "$out/exif_tags.tif"

# PNG, a still GIF with a global colour table, and an animated GIF (application and graphic
# control extensions before each frame, local colour tables).
$im src.png -strip "$out/picture.png"
$im src.png -strip -colors 64 "$out/still.gif"
$im -delay 20 -loop 0 src.png \( src.png -flip \) \( src.png -negate \) -strip -colors 32 \
  +dither -local-colors "$out/animated.gif" 2>/dev/null ||
  $im -delay 20 -loop 0 src.png \( src.png -flip \) \( src.png -negate \) -strip -colors 32 "$out/animated.gif"

# Photoshop: ImageMagick writes the merged image RLE-compressed, and raw with -compress none.
$im src.png -strip "$out/picture.psd"
$im src.png -strip -compress none "$out/raw_data.psd"

# MP3 with an ID3v2.3 tag, one with an ID3v1 tag at the end as well, and one with the
# ID3v2.4 tag that ffmpeg writes by default (not taken by the carver).
sine="sine=frequency=440:duration=0.5"
ffmpeg -v error -y -f lavfi -i "$sine" -c:a libmp3lame -b:a 64k -id3v2_version 3 \
  -metadata title=Corpus -fflags +bitexact "$out/id3v23.mp3"
ffmpeg -v error -y -f lavfi -i "$sine" -c:a libmp3lame -b:a 64k -id3v2_version 3 -write_id3v1 1 \
  -metadata title=Corpus -fflags +bitexact "$out/id3v1_trailer.mp3"
ffmpeg -v error -y -f lavfi -i "$sine" -c:a libmp3lame -b:a 64k -id3v2_version 4 \
  -metadata title=Corpus -fflags +bitexact "$out/id3v24.mp3"

# Video containers: the same one-second test picture with a tone.
video=(-f lavfi -i "testsrc=size=128x96:rate=5" -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 1)
common=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -c:a aac -b:a 16k "${common[@]}" -brand isom "$out/clip.mp4"
ffmpeg -v error -y "${video[@]}" -c:v h263 -q:v 10 -c:a aac -b:a 16k -ar 8000 "${common[@]}" -f 3gp "$out/clip.3gp"
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -c:a pcm_s16le "${common[@]}" -f mov "$out/clip.mov"
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -c:a libvorbis "${common[@]}" "$out/clip.mkv"
ffmpeg -v error -y "${video[@]}" -c:v libvpx -b:v 100k -c:a libopus -ar 48000 "${common[@]}" "$out/clip.webm"
ffmpeg -v error -y "${video[@]}" -c:v libtheora -q:v 3 -an "${common[@]}" "$out/clip.ogv"
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=1" -c:a libvorbis -q:a 0 "${common[@]}" "$out/tone.ogg"
ffmpeg -v error -y "${video[@]}" -c:v flv1 -q:v 10 -c:a libmp3lame -ar 11025 -b:a 16k "${common[@]}" "$out/clip.flv"
ffmpeg -v error -y "${video[@]}" -c:v wmv2 -q:v 10 -c:a wmav2 -b:a 32k "${common[@]}" "$out/clip.wmv"

# AMR narrow-band (the "#!AMR\n" storage format) from sox with the opencore encoder.
sox -n -r 8000 -c 1 -t amr-nb "$out/tone.amr" synth 1 sine 440

ls -l "$out"
