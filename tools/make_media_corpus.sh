#!/bin/bash
# Makes the real picture, audio and video files that the media walk tests carve: each is
# written by the tool that owns its format. Called by tools/make_carving_corpus.sh, or alone.
#
# Needs (Debian): imagemagick libimage-exiftool-perl ffmpeg sox libsox-fmt-all ghostscript
# libjpeg-turbo-progs python3.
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
# ID3v2.4 tag that ffmpeg writes by default.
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

# --- Files whose ends the carver once got wrong, and formats added later -------------------

# Text EPS as ImageMagick's PostScript level 2 and 3 writers and Ghostscript's eps2write
# make it. The EPS coder names themselves are shut off by Debian's ImageMagick policy; the
# EPS2 and EPS3 coders write the same kind of file.
$im src.png -strip eps2:"$out/imagemagick_level2.eps"
$im src.png -strip eps3:"$out/imagemagick_level3.eps"
cat > drawing.ps <<'PS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 96 64
newpath 8 8 moveto 88 56 lineto 8 56 lineto closepath 0.5 setgray fill
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=eps2write -sOutputFile="$out/ghostscript.eps" drawing.ps

# Uncompressed TIFF in big-endian order too (libtiff writes the strips, then the IFD).
$im src.png -strip -compress none -define tiff:endian=msb "$out/big_endian_plain.tif"

# A progressive JPEG from libjpeg-turbo's cjpeg as well as ImageMagick's.
$im src.png ppm:- | cjpeg -progressive -quality 85 -outfile "$out/cjpeg_progressive.jpg"

# An icon whose 256-pixel entry is stored as PNG (ImageMagick does so for 256-pixel sizes).
$im src.png -define icon:auto-resize=256,48,16 "$out/png_entry.ico"

# ISO media: M4A audio (brand "M4A "), and 3GP and MOV with the movie box first
# (-movflags +faststart) as well as after the media data (ffmpeg's default).
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=1" -c:a aac -b:a 32k "${common[@]}" -f ipod "$out/tone.m4a"
ffmpeg -v error -y "${video[@]}" -c:v h263 -q:v 10 -c:a aac -b:a 16k -ar 8000 "${common[@]}" -movflags +faststart \
  -f 3gp "$out/moov_first.3gp"
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -c:a pcm_s16le "${common[@]}" -movflags +faststart \
  -f mov "$out/moov_first.mov"

# WAV in every sample kind sox writes: 8-bit unsigned, 16, 24 and 32-bit integers, 32-bit
# float, mu-law, A-law, IMA and Microsoft ADPCM, GSM.
wav() { sox -n -r 8000 -c "$1" "${@:3}" "$out/$2" synth 0.3 sine 440; }
wav 1 pcm_u8.wav -e unsigned-integer -b 8
wav 2 pcm_s16_stereo.wav -e signed-integer -b 16
wav 1 pcm_s24.wav -e signed-integer -b 24
wav 1 pcm_s32.wav -e signed-integer -b 32
wav 1 float32.wav -e floating-point -b 32
wav 1 mu_law.wav -e mu-law
wav 1 a_law.wav -e a-law
wav 1 ima_adpcm.wav -e ima-adpcm
wav 1 ms_adpcm.wav -e ms-adpcm
wav 1 gsm.wav -e gsm-full-rate

# FLAC, MPEG program streams (MPEG-1 system stream and DVD VOB), and WMA audio in ASF.
sox -n -r 8000 -c 1 -b 16 "$out/tone.flac" synth 0.5 sine 440
ffmpeg -v error -y "${video[@]}" -c:v mpeg1video -r 25 -q:v 10 -c:a mp2 -b:a 64k -ar 32000 "${common[@]}" -f mpeg "$out/clip.mpg"
ffmpeg -v error -y "${video[@]}" -c:v mpeg2video -r 25 -q:v 10 -c:a mp2 -b:a 64k -ar 48000 "${common[@]}" -f vob "$out/clip.vob"
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=1" -c:a wmav2 -b:a 32k "${common[@]}" -f asf "$out/tone.wma"

# Compressed Flash: a zlib stream after the 8-byte header, which keeps the uncompressed length.
# No packaged tool writes it; Python's zlib turns ffmpeg's plain movie into one, as the
# Flash authoring tools do.
ffmpeg -v error -y -f lavfi -i "testsrc=size=64x48:rate=5" -t 1 -c:v flv1 -q:v 12 \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 -f swf plain.swf
python3 - plain.swf "$out/compressed.swf" <<'PY'
import sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:3] == b"FWS"
open(sys.argv[2], "wb").write(b"CWS" + data[3:8] + zlib.compress(data[8:], 9))
PY

# AMR narrow-band (the "#!AMR\n" storage format) from sox with the opencore encoder.
sox -n -r 8000 -c 1 -t amr-nb "$out/tone.amr" synth 1 sine 440

ls -l "$out"
