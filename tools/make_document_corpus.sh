#!/bin/bash
# Makes the document and archive files of the carving corpus: Office documents and PDF from
# LibreOffice, archives from Info-ZIP and GNU tar, compound documents of every kind the
# carver tells apart from libgsf's writer, a UTF-16 page from iconv. Every file is written by
# a real tool; the only hand-made bytes are the incremental updates appended to a PDF, which
# follow the PDF file structure (new objects, an xref section, a trailer with /Prev, startxref
# and %%EOF), because no packaged tool writes incremental updates.
#
# Needs (Debian): libreoffice-writer libreoffice-calc libreoffice-impress (installed with
# --no-install-recommends) zip tar qpdf libgsf-bin python3 gzip bzip2 xz-utils libc-bin (iconv).
# Usage: tools/make_document_corpus.sh [OUTPUT_DIR] (default tests/data/corpus). Called by
# tools/make_carving_corpus.sh. The files are committed; tests never run this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/lib/corpus_workdir.sh
source "$here/lib/corpus_workdir.sh"
corpus_workdir "$@"
export TZ=UTC
# LibreOffice keeps a user profile; a throw-away one keeps the runs independent.
export HOME=$work/home
mkdir -p "$HOME"

# --- LibreOffice: Word, Excel and PowerPoint 97 files, RTF and PDF -------------------------
# The text holds a brace that is not closed: RTF writes it escaped ("\{"), and the carver
# must not count it.
cat > letter.txt <<'TXT'
Velmora corpus letter

A paragraph with an unmatched brace { in its text.
Another paragraph, so the document has some body.
TXT
printf 'name,count\nalpha,1\nbeta,2\ngamma,3\n' > table.csv
# A one-slide presentation as flat ODF, which Impress reads without any other input.
cat > slides.fodp <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation><draw:page draw:name="page1">
  <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">
   <draw:text-box><text:p>Velmora corpus slide</text:p></draw:text-box></draw:frame>
 </draw:page></office:presentation></office:body>
</office:document>
XML
office() { soffice --headless --convert-to "$1" --outdir lo "$2" > /dev/null 2>&1; }
office doc letter.txt
office rtf letter.txt
office pdf letter.txt
office xls table.csv
office ppt slides.fodp
# The Office Open XML and OpenDocument files are ZIP archives whose members are written with
# data descriptors (flag bit 3, sizes after the data).
office docx letter.txt
office odt letter.txt
office xlsx table.csv
office ods table.csv
office pptx slides.fodp
cp lo/letter.doc "$out/letter.doc"
cp lo/letter.rtf "$out/letter.rtf"
cp lo/letter.pdf "$out/letter.pdf"
cp lo/table.xls "$out/table.xls"
cp lo/letter.docx lo/letter.odt lo/table.xlsx lo/table.ods lo/slides.pptx "$out/"
# Impress stores a 440 KB uncompressed preview in the summary stream; the file is kept
# compressed and the tests expand it.
gzip -9 -n -c lo/slides.ppt > "$out/slides.ppt.gz"

# --- PDF: two incremental updates, and an embedded PostScript file --------------------------
python3 - lo/letter.pdf "$out/updated.pdf" <<'PY'
import re, sys

data = bytearray(open(sys.argv[1], "rb").read())

def append_update(data, number, title):
    tail = bytes(data[-1024:])
    prev = int(re.findall(rb"startxref\s+(\d+)\s+%%EOF", tail)[-1])
    trailer = re.findall(rb"trailer\s*<<(.*?)>>\s*startxref", bytes(data), re.S)[-1]
    root = re.search(rb"/Root\s+(\d+ \d+ R)", trailer).group(1)
    size = int(re.search(rb"/Size\s+(\d+)", trailer).group(1))
    if not data.endswith(b"\n"):
        data += b"\n"
    offset = len(data)
    data += b"%d 0 obj\n<</Title (%s) /Producer (corpus update %d)>>\nendobj\n" % (size, title, number)
    xref = len(data)
    data += b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (size, offset)
    data += b"trailer\n<</Size %d /Root %s /Info %d 0 R /Prev %d>>\n" % (size + 1, root, size, prev)
    data += b"startxref\n%d\n%%%%EOF\n" % xref
    return data

data = append_update(data, 1, b"First update")
data = append_update(data, 2, b"Second update")
open(sys.argv[2], "wb").write(data)
PY
qpdf --check "$out/updated.pdf" > /dev/null

# An Illustrator file is a PDF that carries PostScript ("%!PS-Adobe") inside; an uncompressed
# attachment of an EPS drawing puts the same text into a PDF.
cat > drawing.eps <<'PS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 96 64
newpath 8 8 moveto 88 56 lineto 8 56 lineto closepath 0.5 setgray fill
showpage
PS
qpdf --compress-streams=n --deterministic-id lo/letter.pdf \
  --add-attachment drawing.eps --mimetype=application/postscript -- "$out/postscript_inside.pdf"

# --- ZIP -------------------------------------------------------------------------------------
printf 'Velmora carving corpus\n%.0s' $(seq 1 40) > notes.txt
printf 'second member\n' > second.txt
touch -d @1700000000 notes.txt second.txt
# -X leaves out the extra fields: plain local headers, central directory and end record.
zip -q -X -9 "$out/plain.zip" notes.txt second.txt
# Extra fields (Info-ZIP's time and owner fields) in every header, and an archive comment
# after the end record.
printf 'A comment that follows the end record.\n' | zip -q -9 -z "$out/commented.zip" notes.txt second.txt
# Written to a pipe zip cannot go back to fill in sizes: each local header has sizes 0 and
# flag bit 3, and a data descriptor follows the member's data.
zip -q -9 - notes.txt second.txt | cat > "$out/streamed.zip"
# The same with stored members (-0): zip fills in the sizes and still sets flag bit 3 and
# writes a data descriptor after each member's data.
zip -q -0 - notes.txt second.txt | cat > "$out/streamed_stored.zip"

# --- tar -------------------------------------------------------------------------------------
mkdir -p folder
cp notes.txt second.txt folder/
touch -d @1700000000 folder folder/*
tarflags=(--owner=0 --group=0 --numeric-owner --mtime=@1700000000 --sort=name)
# Blocking factor 1: the archive ends with its two zero blocks and no record padding.
tar "${tarflags[@]}" -b 1 -cf "$out/members.tar" notes.txt second.txt
tar "${tarflags[@]}" -b 1 -cf "$out/folder_first.tar" folder
tar "${tarflags[@]}" -b 1 --format=pax -cf "$out/pax.tar" notes.txt second.txt
# GNU tar's default blocking factor (20): the last 10240-byte record is filled with zeros
# after the two end blocks.
tar "${tarflags[@]}" -cf "$out/record_padded.tar" folder notes.txt

# --- gzip, bzip2 and xz ----------------------------------------------------------------------
# Two members in a row, as `gzip -c a >> file` or log rotation leave them: one file.
gzip -9 -n -c notes.txt > "$out/two_members.gz"
gzip -1 -c second.txt >> "$out/two_members.gz"
# With the original name in the header (FNAME), as plain `gzip file` writes it.
cp notes.txt named.txt
touch -d @1700000000 named.txt
gzip -9 named.txt
cp named.txt.gz "$out/named.txt.gz"
# 100 MB of zeros deflate to 97 KB: a stream that expands a thousandfold, as a deflate
# bomb does, for the bound on the work of measuring it.
head -c 100000000 /dev/zero | gzip -9 -n > "$out/zeros.gz"
bzip2 -9 -c notes.txt > "$out/notes.txt.bz2"
xz -9 -c notes.txt > "$out/notes.txt.xz"

# --- UTF-16 HTML -----------------------------------------------------------------------------
cat > page.html <<'HTML'
<!DOCTYPE html>
<html>
<head><title>UTF-16 corpus page</title></head>
<body>
<p>A page saved as UTF-16 with a byte-order mark.</p>
</body>
</html>
HTML
# glibc's iconv writes "UTF-16" little-endian with the byte-order mark FF FE.
iconv -f UTF-8 -t UTF-16 page.html > "$out/page_utf16.html"

# --- Compound documents of each kind ---------------------------------------------------------
# gsf writes the directory entries in the order of its arguments, after the root entry, so
# each kind is made by the stream names that the carver looks for in entries 1 to 3.
compound() {
  local name=$1
  shift
  rm -rf cfb && mkdir cfb
  local member
  for member in "$@"; do
    printf 'stream %s of %s\n' "$member" "$name" > "cfb/$member"
  done
  (cd cfb && gsf createole "$out/$name" "$@" > /dev/null 2>&1)
}
compound compound_word.cfb $'\001CompObj' $'\001Ole' WordDocument
compound compound_workbook.cfb Workbook $'\005SummaryInformation'
compound compound_book.cfb $'\001CompObj' Book
compound compound_powerpoint.cfb $'\001CompObj' $'\005SummaryInformation' 'PowerPoint Document'
compound compound_pp40.cfb PP40
compound compound_pictures.cfb Pictures2 Other
compound compound_scene.cfb Scene
compound compound_visio.cfb VisioDocument $'\005SummaryInformation'
compound compound_perfect.cfb PerfectOffice_MAIN PerfectOffice_OBJECTS Other
compound compound_perfect_summary.cfb PerfectOffice_MAIN PerfectOffice_OBJECTS $'\005SummaryInformation'
compound compound_publisher.cfb Objects Quill Escher
compound compound_native.cfb NativeContent_MAIN
compound compound_project.cfb $'\001CompObj' '   19' '   29'
compound compound_access_project.cfb PropData Forms Reports
compound compound_unknown.cfb Contents Other
# A later rule wins: a workbook entry first and a WordDocument entry third is a workbook.
compound compound_workbook_and_word.cfb Workbook Other WordDocument
# More than 109 allocation sectors: the header's table is full and the list goes on in an
# extension sector. 7.5 MB of zeros, kept compressed.
rm -rf cfb && mkdir cfb
head -c 7500000 /dev/zero > cfb/Contents
(cd cfb && gsf createole "$work/big.cfb" Contents > /dev/null 2>&1)
gzip -9 -n -c big.cfb > "$out/compound_extended_fat.cfb.gz"

ls -l "$out"
