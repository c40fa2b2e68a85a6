#!/bin/bash
# Makes the files phones and cameras write that the carving tests take back: MP4 clips of the
# brands cameras and phones use (moov last, moov first, fragmented), HEIF and AVIF pictures,
# WebP pictures (lossy, lossless, animated) and a FLAC recording of many frames. Each is
# written by the tool that owns its format. Called by tools/make_carving_corpus.sh, or alone.
#
# Needs (Debian): ffmpeg libheif-examples libavif-bin webp libjxl-tools flac sqlite3 zip python3
# libimage-exiftool-perl openjdk-17-jdk-headless.
# Usage: tools/make_phone_camera_corpus.sh [OUTPUT_DIR] (default tests/data/corpus).
# The files are committed; tests never run this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/lib/corpus_workdir.sh
source "$here/lib/corpus_workdir.sh"
corpus_workdir "$@"

common=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
video=(-f lavfi -i "testsrc=size=128x96:rate=5" -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 1)

# MP4 by major brand: GoPro (mp41), plain AVC (avc1), iso4, Sony (XAVC), Canon (CAEP), Sony
# phones (MSNV) and DASH (dash). ffmpeg writes the brand it is told; the boxes are the same.
for brand in mp41 avc1 iso4 XAVC CAEP MSNV dash; do
  ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -c:a aac -b:a 16k "${common[@]}" -brand "$brand" \
    "$out/brand_$brand.mp4"
done
# The movie box first (what phones write after "optimise for streaming"), and a fragmented
# recording: an empty movie box, then a moof and mdat per key frame, and the mfra index last.
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -g 2 -c:a aac -b:a 16k "${common[@]}" -movflags +faststart \
  "$out/moov_first.mp4"
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -g 2 -c:a aac -b:a 16k "${common[@]}" \
  -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 200000 "$out/fragmented.mp4"
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -g 2 -c:a aac -b:a 16k "${common[@]}" \
  -movflags frag_keyframe+empty_moov -write_tmcd 0 -f ismv "$out/fragmented_with_index.ismv"

# DVD video as camcorders write it: a navigation pack with a system header every 12 frames,
# sector-aligned like every other pack, and the end code last.
ffmpeg -v error -y -f lavfi -i "testsrc=size=352x288:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 2 -c:v mpeg2video -g 12 -b:v 1M -c:a mp2 -b:a 64k "${common[@]}" -f vob "$out/navigation_packs.vob"

# Transport streams: a broadcast-style .ts (188-byte packets) and the 192-byte packets with
# arrival time stamps that AVCHD camcorders write (.m2ts).
ffmpeg -v error -y -f lavfi -i "testsrc=size=128x96:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 2 -c:v mpeg2video -b:v 500k -c:a mp2 -b:a 64k "${common[@]}" -f mpegts "$out/clip.ts"
ffmpeg -v error -y -f lavfi -i "testsrc=size=128x96:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 2 -c:v mpeg2video -b:v 500k -c:a mp2 -b:a 64k "${common[@]}" -mpegts_m2ts_mode 1 -f mpegts "$out/clip.m2ts"

# MXF as broadcast cameras write it: MPEG-2 video and PCM audio, header, body and footer
# partitions and the random index pack.
ffmpeg -v error -y -f lavfi -i "testsrc=size=720x576:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 1 -c:v mpeg2video -b:v 500k -c:a pcm_s16le "${common[@]}" -f mxf "$out/clip.mxf"

# Raw AAC in ADTS frames, as voice recorders and radio captures keep it.
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" -c:a aac -b:a 64k "${common[@]}" \
  -f adts "$out/voice.aac"

# Opus in Ogg, as voice messages and recorder apps keep it.
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:a libopus -b:a 32k \
  -fflags +bitexact -flags:a +bitexact -map_metadata -1 "$out/voice.opus"

# A motion photo as Google's camera app wrote them: the still, whose XMP names the clip and
# its length counted from the file's end (exiftool writes the GCamera tags), with the MP4
# clip appended right after the still's end-of-image marker.
cp "$here/../tests/data/corpus/exif_thumbnail.jpg" still.jpg
ffmpeg -v error -y "${video[@]}" -c:v mpeg4 -q:v 10 -c:a aac -b:a 16k "${common[@]}" motion_clip.mp4
exiftool -q -overwrite_original -XMP-GCamera:MicroVideo=1 -XMP-GCamera:MicroVideoVersion=1 \
  "-XMP-GCamera:MicroVideoOffset=$(stat -c %s motion_clip.mp4)" still.jpg
cat still.jpg motion_clip.mp4 >"$out/motion_photo.jpg"

# HEIF and AVIF stills (libheif's heif-enc, libavif's avifenc), with and without a thumbnail.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x120" -frames:v 1 src.png
heif-enc -q 60 src.png -o "$out/picture.heic" >/dev/null
heif-enc -q 60 -t 32 src.png -o "$out/thumbnail.heic" >/dev/null
avifenc -s 10 src.png "$out/picture.avif" >/dev/null

# JPEG XL in its container (libjxl's cjxl): a picture encoded afresh, and a JPEG recompressed
# losslessly, which adds the JPEG reconstruction box.
cjxl src.png "$out/picture.jxl" --container=1 -q 80 >/dev/null 2>&1
cjxl "$here/../tests/data/corpus/baseline_jfif.jpg" "$out/recompressed_jpeg.jxl" >/dev/null 2>&1

# WebP: lossy (VP8), lossless (VP8L) and an animation of three frames (img2webp, VP8X first).
cwebp -quiet -q 60 src.png -o "$out/lossy.webp"
cwebp -quiet -lossless src.png -o "$out/lossless.webp"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x120:rate=3" -frames:v 3 frame%d.png
img2webp -q 50 frame1.png frame2.png frame3.png -o "$out/animated.webp" >/dev/null

# FLAC of many frames and varying frame sizes (noise and tone), as a recorder writes it.
ffmpeg -v error -y -f lavfi -i "anoisesrc=d=3:c=pink:r=44100:a=0.3" -f lavfi -i "sine=frequency=440:d=3:r=44100" \
  -filter_complex amix=inputs=2 -ac 2 -c:a pcm_s16le src.wav
flac -s -f --best src.wav -o "$out/recording.flac"

# An EPUB book zipped as its container format prescribes: "mimetype" first and stored, then
# the container description and the content (Info-ZIP's zip, without extra fields).
mkdir -p book/META-INF book/OEBPS
printf 'application/epub+zip' >book/mimetype
cat >book/META-INF/container.xml <<'XML'
<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
XML
cat >book/OEBPS/content.opf <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">velmora-corpus</dc:identifier>
    <dc:title>Corpus</dc:title><dc:language>en</dc:language></metadata>
  <manifest><item id="c1" href="chapter.xhtml" media-type="application/xhtml+xml"/></manifest>
  <spine><itemref idref="c1"/></spine>
</package>
XML
printf '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>%s</p></body></html>\n' \
  "A chapter that the carving tests find inside a ZIP named by its mimetype." >book/OEBPS/chapter.xhtml
touch -d @1700000000 book/mimetype book/META-INF/container.xml book/OEBPS/content.opf book/OEBPS/chapter.xhtml \
  book/META-INF book/OEBPS
rm -f "$out/book.epub"
(cd book && zip -q -X -0 "$out/book.epub" mimetype && zip -q -X -9 -r "$out/book.epub" META-INF OEBPS)

# A Zip64 archive (zip -fz) of stored members whose local headers all start sectors, as in a
# large archive of photos: each member is 54 header bytes (30, a 4-character name and the
# 20-byte Zip64 extra field) and a body that fills its sectors. Only the archive's first
# member begins a file.
mkdir -p members
python3 - members <<'PY'
import os, random, sys
rng = random.Random(34)
for i in range(24):
    size = 512 * rng.randint(1, 6) - 54
    with open(os.path.join(sys.argv[1], "m%03d" % i), "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(size)))
PY
touch -d @1700000000 members/*
rm -f "$out/aligned_zip64.zip"
(cd members && zip -q -X -0 -fz "$out/aligned_zip64.zip" m*)

# SQLite databases as apps keep them: one with a rollback journal and one in write-ahead-log
# mode (checkpointed when the last connection closed), both with a few tables and an index.
for mode in delete wal; do
  rm -f "$out/app_$mode.sqlite"
  sqlite3 "$out/app_$mode.sqlite" <<SQL
PRAGMA journal_mode=$mode;
CREATE TABLE photos(id INTEGER PRIMARY KEY, name TEXT, taken INTEGER, data BLOB);
CREATE INDEX photos_taken ON photos(taken);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO photos(name, taken, data) SELECT printf('IMG_%04d.JPG', i), 1700000000 + i * 37, zeroblob(i % 700) FROM n;
CREATE TABLE albums(id INTEGER PRIMARY KEY, title TEXT);
INSERT INTO albums(title) VALUES ('Holiday'), ('Family');
SQL
done

# A write-ahead log as an app leaves it while its database is open: automatic checkpoints
# off, so the log keeps every frame; sqlite3 copies it before the connection closes (which
# would fold the log into the database and remove it).
rm -f notes.db notes.db-wal
sqlite3 notes.db <<SQL
PRAGMA journal_mode=wal;
PRAGMA wal_autocheckpoint=0;
CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO notes(body) SELECT printf('note %d %s', i, hex(zeroblob(i % 300))) FROM n;
UPDATE notes SET body = body || ' edited' WHERE id % 3 = 0;
.shell cp notes.db-wal "$out/notes.db-wal"
SQL

# A multi-picture JPEG as cameras write them (CIPA DC-007): the main picture, whose APP2 "MPF"
# segment holds the MP Index, then a large preview right after its end-of-image marker. No
# tool here writes the index, so python lays it out around two ImageMagick JPEGs.
convert -size 320x240 gradient:teal-yellow -strip -quality 85 main.jpg
convert -size 160x120 gradient:purple-white -strip -quality 75 preview.jpg
python3 - main.jpg preview.jpg "$out/multi_picture.jpg" <<'PY'
import struct, sys
main, preview = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
# The index goes after the JFIF segment, where cameras put it after their Exif segment.
assert main[2:4] == b"\xff\xe0"
insert_at = 4 + struct.unpack(">H", main[4:6])[0]
def segment(main_size):
    # MP Index IFD (big-endian): version "0100", two pictures, their 16-byte entries.
    entries_at = 8 + 2 + 3 * 12 + 4
    app2_size = 2 + 2 + 4 + entries_at + 32
    first_size = main_size + app2_size
    preview_offset = first_size - (insert_at + 8)  # from the TIFF header after "MPF\0"
    ifd = struct.pack(">H", 3)
    ifd += struct.pack(">HHI", 0xB000, 7, 4) + b"0100"
    ifd += struct.pack(">HHII", 0xB001, 4, 1, 2)
    ifd += struct.pack(">HHII", 0xB002, 7, 32, entries_at)
    ifd += struct.pack(">I", 0)
    entries = struct.pack(">IIIHH", 0x20030000, first_size, 0, 0, 0)
    entries += struct.pack(">IIIHH", 0x00010001, len(preview), preview_offset, 0, 0)
    body = b"MPF\0" + b"MM\0*" + struct.pack(">I", 8) + ifd + entries
    return b"\xff\xe2" + struct.pack(">H", len(body) + 2) + body
app2 = segment(len(main))
out = main[:insert_at] + app2 + main[insert_at:] + preview
open(sys.argv[3], "wb").write(out)
PY

# A Java archive as the JDK's jar writes it (the manifest first, then the classes and
# resources), and an Android package laid out as the build tools leave it before signing:
# the binary manifest, the compiled code and the resource table, stored and deflated by
# Info-ZIP's zip (no tool here builds a real one). Both are named by their members.
mkdir -p javaapp/app
printf 'greeting=hello from the carving corpus\n' >javaapp/app/messages.properties
printf 'Main-Class: app.Main\n' >javaapp/manifest.txt
touch -d @1700000000 javaapp/app/messages.properties javaapp/manifest.txt javaapp/app
rm -f "$out/app.jar"
(cd javaapp && jar --create --file "$out/app.jar" --date=2023-11-14T22:13:20Z --manifest manifest.txt app)
mkdir -p apk/res/values
python3 - apk <<'PY'
import os, struct, sys
root = sys.argv[1]
# Android's binary XML: a chunk header (type 3, header size 8, total size), then a string pool.
pool = struct.pack("<HHIIIIII", 1, 28, 28, 0, 0, 0, 28, 0)
with open(os.path.join(root, "AndroidManifest.xml"), "wb") as f:
    f.write(struct.pack("<HHI", 3, 8, 8 + len(pool)) + pool)
# A dex file's header: magic "dex\n035\0", then checksum, signature and sizes (zero here).
with open(os.path.join(root, "classes.dex"), "wb") as f:
    f.write(b"dex\n035\0" + bytes(104))
with open(os.path.join(root, "resources.arsc"), "wb") as f:
    f.write(struct.pack("<HHII", 2, 12, 12, 0))
with open(os.path.join(root, "res", "values", "strings.xml"), "w") as f:
    f.write('<resources><string name="app">Corpus</string></resources>\n')
PY
touch -d @1700000000 apk/AndroidManifest.xml apk/classes.dex apk/resources.arsc apk/res/values/strings.xml \
  apk/res/values apk/res
rm -f "$out/app.apk"
(cd apk && zip -q -X -0 "$out/app.apk" AndroidManifest.xml resources.arsc && zip -q -X -9 -r "$out/app.apk" classes.dex res)

ls -l "$out"
