#!/bin/bash
# Makes the small real files that the carving tests lay on memory devices: every file here
# is written by the tool that owns its format, so the analysers are tested against what
# real writers produce, not against our reading of the layout.
#
# Needs (Debian): imagemagick libimage-exiftool-perl ffmpeg p7zip-full gcab djvulibre-bin
# sox abcmidi gzip. Usage: tools/make_carving_corpus.sh [OUTPUT_DIR]
# (default tests/data/corpus). The files are committed; tests never run this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/lib/corpus_workdir.sh
source "$here/lib/corpus_workdir.sh"
corpus_workdir "$@"

# One source picture for all picture formats: a gradient with a shape, so the encoders have
# real detail to compress.
convert -size 96x64 gradient:navy-orange -fill white -draw "circle 48,32 48,12" \
  -fill black -draw "rectangle 8,8 30,20" src.png

# JPEG: a baseline JFIF picture, an Exif picture holding its own JPEG thumbnail inside the
# APP1 segment, and a progressive picture.
convert src.png -strip -quality 85 "$out/baseline_jfif.jpg"
convert src.png -strip -resize 24x16 -quality 70 thumb.jpg
convert src.png -strip -quality 85 exif.jpg
exiftool -q -overwrite_original -JFIF:all= -Make=Velmora -Model=Corpus \
  "-ThumbnailImage<=thumb.jpg" exif.jpg
cp exif.jpg "$out/exif_thumbnail.jpg"
convert src.png -strip -interlace JPEG -quality 85 "$out/progressive.jpg"

# BMP with the 40-byte header and with the 124-byte header.
convert src.png -strip BMP3:"$out/info_header.bmp"
convert src.png -strip -type TrueColor BMP:"$out/v5_header.bmp"

# An icon with two sizes.
convert src.png -define icon:auto-resize=32,16 "$out/two_sizes.ico"

# DPX in both byte orders ("SDPX" big-endian, "XPDS" little-endian). ffmpeg writes version
# "V1.0" headers and picks the byte order from the pixel format.
ffmpeg -v error -y -i src.png -c:v dpx -pix_fmt rgb48be "$out/big_endian.dpx"
ffmpeg -v error -y -i src.png -c:v dpx -pix_fmt rgb48le "$out/little_endian.dpx"
# ImageMagick writes "V2.0" headers, which the carver does not take for DPX.
convert src.png -strip "$out/version2.dpx"

# EPS with the DOS binary header and a TIFF preview. The PostScript section is a small
# hand-written EPSF program and ImageMagick writes the TIFF preview; the 30-byte DOS EPS header in front of them is
# the published one: C5 D0 D3 C6, then little-endian offset and length of the PostScript
# section, of a WMF preview (none here) and of the TIFF preview, then a checksum of FFFF
# (meaning "no checksum").
cat > drawing.ps <<'PS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 96 64
newpath 8 8 moveto 88 56 lineto 8 56 lineto closepath 0.5 setgray fill
showpage
PS
cp drawing.ps body.eps
convert src.png -strip -resize 48x32 -compress none preview.tif
ps_len=$(stat -c %s body.eps)
tif_len=$(stat -c %s preview.tif)
le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/'; }
{
  printf '\xc5\xd0\xd3\xc6'
  printf "$(le32 30)$(le32 "$ps_len")$(le32 0)$(le32 0)$(le32 $((30 + ps_len)))$(le32 "$tif_len")"
  printf '\xff\xff'
  cat body.eps preview.tif
} > "$out/tiff_preview.eps"

# DjVu.
convert src.png -strip src.ppm
c44 -slice 74+13 src.ppm "$out/picture.djvu"

# Audio and video.
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.25" -ar 8000 -ac 1 \
  -fflags +bitexact -flags:a +bitexact -map_metadata -1 "$out/tone.wav"
ffmpeg -v error -y -f lavfi -i "testsrc=size=64x48:rate=5" -t 1 -c:v mjpeg -q:v 12 \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 "$out/clip.avi"
sox -n -r 8000 -c 1 -e mu-law "$out/tone.au" synth 0.25 sine 440
ffmpeg -v error -y -f lavfi -i "testsrc=size=64x48:rate=5" -t 1 -c:v flv1 -q:v 12 \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 -f swf "$out/clip.swf"

# MIDI (format 1, from ABC notation).
cat > tune.abc <<'ABC'
X:1
T:Corpus
M:4/4
L:1/8
K:C
CDEF GABc|c2B2 A2G2|
ABC
abc2midi tune.abc -o "$out/tune.mid" > /dev/null

# Archives: the payload is a text and a picture.
printf 'Velmora carving corpus\n%.0s' $(seq 1 40) > notes.txt
cp src.png picture.png
gzip -9 -n -c notes.txt > "$out/notes.txt.gz"
7z a -bd -bso0 -mx=9 "$out/archive.7z" notes.txt picture.png
gcab -c -z "$out/archive.cab" notes.txt picture.png

# HTML: a plain page as a text editor writes it.
cat > "$out/page.html" <<'HTML'
<!DOCTYPE html>
<html>
<head><title>Corpus page</title></head>
<body>
<p>A page that the carving tests find by its doctype and measure to its closing tag.</p>
</body>
</html>
HTML

# Pictures, audio and video for the media walks.
"$here/make_media_corpus.sh" "$out" > /dev/null
"$here/make_phone_camera_corpus.sh" "$out" > /dev/null
"$here/make_camera_raw_corpus.sh" "$out" > /dev/null

# Documents and archives for the document walks.
"$here/make_document_corpus.sh" "$out" > /dev/null

ls -l "$out"
