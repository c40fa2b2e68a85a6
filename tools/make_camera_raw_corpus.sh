#!/bin/bash
# Makes the camera raw files the carving tests take back: Nikon NEF and NRW, Olympus ORF,
# Pentax PEF, Panasonic RW2 and Fujifilm RAF. No tool on Debian writes camera raw files, so
# tools/lib/camera_raw_files.py lays each out from the public format descriptions (TIFF/EP
# IFDs, SubIFDs, Exif and MakerNote, the makers' own headers), around a gradient of raw
# samples and real JPEG previews written by ImageMagick. libraw's raw-identify names each
# file's make (the tests check it). Called by tools/make_carving_corpus.sh, or alone.
#
# Needs (Debian): imagemagick python3.
# Usage: tools/make_camera_raw_corpus.sh [OUTPUT_DIR] (default tests/data/corpus).
# The files are committed; tests never run this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/lib/corpus_workdir.sh
source "$here/lib/corpus_workdir.sh"
corpus_workdir "$@"

convert -size 640x480 gradient:navy-orange -strip -quality 80 preview.jpg
convert -size 160x120 plasma:fractal -seed 34 -strip -quality 70 thumb.jpg 2>/dev/null ||
  convert -size 160x120 gradient:green-white -strip -quality 70 thumb.jpg
python3 "$here/lib/camera_raw_files.py" "$out" preview.jpg thumb.jpg
ls -l "$out"/camera.* "$out"/coolpix.nrw
