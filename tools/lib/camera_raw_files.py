"""Writes camera raw files with the structure their makers' cameras give them.

No tool on Debian writes camera raw files, so this module lays them out from the public
format descriptions: TIFF/EP (TIFF 6.0 IFDs, SubIFDs, the Exif IFD and its MakerNote), the
makers' own headers (Olympus "IIRO", Panasonic "IIU", Fujifilm's "FUJIFILMCCD-RAW " header
with the offsets and lengths of its JPEG, meta data and CFA sections) and each maker's
MakerNote layout. The pixel data is a gradient, stored uncompressed; every file carries a
real JPEG preview made by ImageMagick. The carving tests take these files back byte for byte
and libraw's raw-identify names their make.

Usage: python3 camera_raw_files.py OUTPUT_DIR PREVIEW.jpg THUMB.jpg
"""

import os
import struct
import sys

BYTE, ASCII, SHORT, LONG, RATIONAL, UNDEFINED = 1, 2, 3, 4, 5, 7
UNIT = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1}


class Blob:
    """Bytes placed somewhere in the file; `at` is set when the file is laid out."""

    def __init__(self, data, align=2):
        self.data = bytes(data)
        self.align = align
        self.at = None


class Ifd:
    """One IFD: entries (tag, type, values) whose values may name blobs or other IFDs."""

    def __init__(self):
        self.entries = []
        self.at = None
        self.next = None

    def add(self, tag, typ, values):
        self.entries.append((tag, typ, values))
        return self


class Layout:
    """Lays out IFDs and blobs in the order they are added, then writes them. Offsets are
    counted from `base` (the TIFF header's position), as TIFF and most MakerNotes count."""

    def __init__(self, order, base=0):
        self.order = order  # "<" little-endian, ">" big-endian
        self.base = base
        self.parts = []

    def place(self, part):
        self.parts.append(part)
        return part

    def _value_bytes(self, typ, values):
        if isinstance(values, (bytes, bytearray)):
            return bytes(values)
        if typ == ASCII:
            return values.encode() + b"\0"
        out = b""
        for v in values:
            v = v.at - self.base if isinstance(v, (Blob, Ifd)) else v
            if typ == SHORT:
                out += struct.pack(self.order + "H", v)
            elif typ == LONG:
                out += struct.pack(self.order + "I", v)
            elif typ == RATIONAL:
                out += struct.pack(self.order + "II", v[0], v[1])
            else:
                out += bytes([v])
        return out

    def _ifd_size(self, ifd):
        extra = 0
        for tag, typ, values in ifd.entries:
            n = self._count(typ, values) * UNIT[typ]
            if n > 4:
                extra += n + (n & 1)
        return 2 + 12 * len(ifd.entries) + 4 + extra

    @staticmethod
    def _count(typ, values):
        if isinstance(values, (bytes, bytearray)):
            return len(values)
        if typ == ASCII:
            return len(values) + 1
        return len(values)

    def assign(self, start):
        pos = start
        for part in self.parts:
            align = part.align if isinstance(part, Blob) else 2
            pos += (-pos) % align
            part.at = pos
            pos += len(part.data) if isinstance(part, Blob) else self._ifd_size(part)
        return pos

    def _ifd_bytes(self, ifd):
        entries = sorted(ifd.entries, key=lambda e: e[0])
        head = struct.pack(self.order + "H", len(entries))
        extra = b""
        extra_at = ifd.at + 2 + 12 * len(entries) + 4
        for tag, typ, values in entries:
            data = self._value_bytes(typ, values)
            count = self._count(typ, values)
            if len(data) > 4:
                value = struct.pack(self.order + "I", extra_at + len(extra) - self.base)
                extra += data + b"\0" * (len(data) & 1)
            else:
                value = data.ljust(4, b"\0")
            head += struct.pack(self.order + "HHI", tag, typ, count) + value
        nxt = ifd.next.at - self.base if ifd.next else 0
        return head + struct.pack(self.order + "I", nxt) + extra

    def write(self, out, start):
        """Writes every part into bytearray `out`, which starts at file offset `start`."""
        for part in self.parts:
            data = part.data if isinstance(part, Blob) else self._ifd_bytes(part)
            rel = part.at - start
            if len(out) < rel:
                out.extend(b"\0" * (rel - len(out)))
            out[rel:rel + len(data)] = data


def gradient(width, height, bits):
    """A CFA gradient of 16-bit samples, little-endian as libraw reads unpacked data."""
    top = (1 << bits) - 1
    rows = []
    for y in range(height):
        rows.append(b"".join(struct.pack("<H", (x * top // width + y) & top) for x in range(width)))
    return b"".join(rows)


def raw_ifd(layout, width, height, bits, pixels, order_pixels="<"):
    raw = layout.place(Blob(pixels))
    ifd = Ifd()
    ifd.add(254, LONG, [0]).add(256, LONG, [width]).add(257, LONG, [height])
    ifd.add(258, SHORT, [bits]).add(259, SHORT, [1]).add(262, SHORT, [32803])
    ifd.add(273, LONG, [raw]).add(277, SHORT, [1]).add(278, LONG, [height])
    ifd.add(279, LONG, [len(pixels)]).add(284, SHORT, [1])
    ifd.add(33421, SHORT, [2, 2]).add(33422, BYTE, [0, 1, 1, 2])
    return ifd, raw


def preview_ifd(jpeg_blob, width, height):
    ifd = Ifd()
    ifd.add(254, LONG, [1]).add(256, LONG, [width]).add(257, LONG, [height])
    ifd.add(259, SHORT, [6]).add(513, LONG, [jpeg_blob]).add(514, LONG, [len(jpeg_blob.data)])
    return ifd


def exif_ifd(maker_note):
    ifd = Ifd()
    ifd.add(33434, RATIONAL, [(1, 125)]).add(33437, RATIONAL, [(56, 10)])
    ifd.add(34855, SHORT, [200]).add(36867, ASCII, "2026:05:01 10:00:00")
    if maker_note is not None:
        ifd.add(37500, UNDEFINED, maker_note)
    return ifd


def ifd0(make, model, thumb):
    ifd = Ifd()
    ifd.add(254, LONG, [1]).add(256, LONG, [160]).add(257, LONG, [120])
    ifd.add(259, SHORT, [6]).add(271, ASCII, make).add(272, ASCII, model)
    ifd.add(274, SHORT, [1]).add(305, ASCII, "Ver.1.00").add(306, ASCII, "2026:05:01 10:00:00")
    ifd.add(513, LONG, [thumb]).add(514, LONG, [len(thumb.data)])
    return ifd


def tiff_raw(order, magic, make, model, preview, thumb, maker_note_fn, width=256, height=192, bits=12,
             preview_in_sub=True, raw_last=True):
    """A TIFF/EP raw: IFD0 (thumbnail), SubIFDs (preview, raw), the Exif IFD and its MakerNote.
    `maker_note_fn(layout_of_file, maker_note_offset)` returns the MakerNote's bytes and may
    place blobs of its own in the file (the MakerNote's preview)."""
    layout = Layout(order)
    first = layout.place(Ifd())
    thumb_blob = layout.place(Blob(thumb))
    top = ifd0(make, model, thumb_blob)
    first.entries = top.entries
    subs = []
    if preview_in_sub:
        jpeg = layout.place(Blob(preview))
        subs.append(layout.place(preview_ifd(jpeg, 640, 480)))
    raw, _ = raw_ifd(layout, width, height, bits, gradient(width, height, bits))
    subs.append(layout.place(raw))
    first.add(330, LONG, subs)
    exif = layout.place(Ifd())
    first.add(34665, LONG, [exif])
    # The MakerNote's own bytes go into the Exif IFD; its size must be known before the
    # layout is fixed, so it is built twice: once to measure it, once with its final offset.
    note = maker_note_fn(None, 0)
    exif.entries = exif_ifd(note).entries
    end = layout.assign(8)
    note_at = exif.at + 2 + 12 * len(exif.entries) + 4
    for tag, typ, values in sorted(exif.entries, key=lambda e: e[0]):
        n = Layout._count(typ, values) * UNIT[typ]
        if tag == 37500:
            break
        if n > 4:
            note_at += n + (n & 1)
    extra = []
    note = maker_note_fn(extra, note_at, end)
    exif.entries = exif_ifd(note).entries
    out = bytearray(magic)
    layout.write(out, 0)
    # Parts the MakerNote places after the rest of the file (a preview counted from its own
    # header).
    for at, data in extra:
        if len(out) < at:
            out.extend(b"\0" * (at - len(out)))
        out[at:at + len(data)] = data
    struct.pack_into(order + "I", out, 4, first.at)
    return bytes(out)


def nikon_note(preview):
    """Nikon's type 3 MakerNote: "Nikon" 00 02 10 00 00, then a TIFF header of its own whose
    offsets count from that header. Tag 0x0011 names the preview IFD, whose JPEG here lies
    after the raw data, outside the MakerNote's bytes."""

    def make(extra, at, file_end=0):
        inner = Layout(">", base=at + 10)
        pre = Ifd()
        top = inner.place(Ifd())
        top.add(0x0001, UNDEFINED, b"0210").add(0x0004, ASCII, "NORMAL ")
        inner.place(pre)
        top.add(0x0011, LONG, [pre])
        jpeg_at = (file_end + 511) // 512 * 512 if extra is not None else at + 10
        jpeg = Blob(preview)
        jpeg.at = jpeg_at
        pre.add(0x0201, LONG, [jpeg]).add(0x0202, LONG, [len(preview)]).add(0x0103, SHORT, [6])
        inner.assign(at + 18)
        body = bytearray(b"Nikon\0\x02\x10\0\0MM\0*" + struct.pack(">I", 8))
        inner.write(body, at)
        if extra is not None:
            extra.append((jpeg_at, preview))
        return bytes(body)

    return make


def olympus_note(preview):
    """Olympus' MakerNote: "OLYMPUS" 00 "II" 03 00, the IFD at 12, offsets counted from the
    MakerNote's start. Tag 0x2020 (camera settings) is an IFD whose tags 0x0101 and 0x0102
    give the preview's start and length."""

    def make(extra, at, file_end=0):
        inner = Layout("<", base=at)
        top = inner.place(Ifd())
        settings = inner.place(Ifd())
        top.add(0x0000, UNDEFINED, b"0100").add(0x2020, LONG, [settings])
        jpeg = inner.place(Blob(preview))
        settings.add(0x0000, UNDEFINED, b"0100").add(0x0100, LONG, [1])
        settings.add(0x0101, LONG, [jpeg]).add(0x0102, LONG, [len(preview)])
        inner.assign(at + 12)
        body = bytearray(b"OLYMPUS\0II\x03\0")
        inner.write(body, at)
        # The camera pads its MakerNote to an even length, so that the Exif IFD's values
        # keep TIFF's word alignment.
        return bytes(body) + b"\0" * (len(body) & 1)

    return make


def pentax_note(extra_unused=None):
    """Pentax's MakerNote: "AOC" 00 "MM", then the IFD, offsets counted from the file's TIFF
    header as the main IFDs."""

    def make(extra, at, file_end=0):
        inner = Layout(">", base=0)
        top = inner.place(Ifd())
        top.add(0x0000, BYTE, [3, 0, 0, 0]).add(0x0005, LONG, [0x12b9c]).add(0x0008, SHORT, [1])
        top.add(0x0029, UNDEFINED, b"\0" * 16)
        inner.assign(at + 6)
        body = bytearray(b"AOC\0MM")
        inner.write(body, at)
        return bytes(body)

    return make


def panasonic_rw2(preview, thumb):
    """Panasonic RW2: "IIU" 00, IFD0 at 8 holding the sensor's size and the raw strip, the
    JPEG (with its own Exif) in tag 0x002E, and the camera's make and model."""
    layout = Layout("<")
    top = layout.place(Ifd())
    width, height, bits = 256, 192, 12
    pixels = layout.place(Blob(gradient(width, height, bits)))
    jpg = exif_jpeg(preview, "Panasonic", "DMC-GH4", "<")
    top.add(0x0001, UNDEFINED, b"0450").add(0x0002, SHORT, [width]).add(0x0003, SHORT, [height])
    top.add(0x0004, SHORT, [0]).add(0x0005, SHORT, [0]).add(0x0006, SHORT, [height]).add(0x0007, SHORT, [width])
    top.add(0x0009, SHORT, [1]).add(0x000A, SHORT, [bits]).add(0x000B, SHORT, [0])
    top.add(0x0017, SHORT, [200]).add(0x002E, UNDEFINED, jpg)
    top.add(271, ASCII, "Panasonic").add(272, ASCII, "DMC-GH4").add(274, SHORT, [1])
    top.add(273, LONG, [pixels]).add(278, LONG, [height]).add(279, LONG, [len(pixels.data)])
    top.add(0x0118, LONG, [pixels])
    layout.assign(8)
    out = bytearray(b"IIU\0\x08\0\0\0")
    layout.write(out, 0)
    return bytes(out)


def exif_jpeg(jpeg, make, model, order):
    """The JPEG with an APP1 Exif segment naming the camera inserted after its SOI."""
    layout = Layout(order)
    top = layout.place(Ifd())
    top.add(271, ASCII, make).add(272, ASCII, model).add(274, SHORT, [1])
    layout.assign(8)
    tiff = bytearray((b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", 8))
    layout.write(tiff, 0)
    app1 = b"Exif\0\0" + bytes(tiff)
    segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
    assert jpeg[:2] == b"\xff\xd8"
    return jpeg[:2] + segment + jpeg[2:]


def fuji_raf(preview):
    """Fujifilm RAF: the 16-byte magic, format version, camera id and name, then at 84 the
    offsets and lengths (big-endian) of the JPEG preview, the meta data (a count and tag,
    length, value records: 0x100 raw size, 0x121 picture size, 0x130 layout) and the CFA
    data."""
    width, height = 256, 192
    jpg = exif_jpeg(preview, "FUJIFILM", "X-T2", "<")
    meta = b""
    records = [
        (0x100, struct.pack(">HH", height, width)),
        (0x110, struct.pack(">HH", 0, 0)),
        (0x111, struct.pack(">HH", height, width)),
        (0x121, struct.pack(">HH", height, width)),
        (0x130, bytes([0, 0, 0, 0])),
    ]
    for tag, value in records:
        meta += struct.pack(">HH", tag, len(value)) + value
    meta = struct.pack(">I", len(records)) + meta
    cfa = gradient(width, height, 14)
    jpeg_at = 0x94
    meta_at = jpeg_at + len(jpg)
    meta_at += (-meta_at) % 4
    cfa_at = meta_at + len(meta)
    cfa_at += (-cfa_at) % 2048
    head = bytearray(b"FUJIFILMCCD-RAW 0201FF383501")
    head += b"X-T2".ljust(32, b"\0")
    head += b"0100" + b"\0" * 20
    head += struct.pack(">IIIIII", jpeg_at, len(jpg), meta_at, len(meta), cfa_at, len(cfa))
    head = head.ljust(jpeg_at, b"\0")
    out = head + jpg
    out = out.ljust(meta_at, b"\0") + meta
    out = out.ljust(cfa_at, b"\0") + cfa
    return bytes(out)


def main():
    out_dir, preview_path, thumb_path = sys.argv[1:4]
    preview = open(preview_path, "rb").read()
    thumb = open(thumb_path, "rb").read()
    files = {
        "camera.nef": tiff_raw(">", b"MM\0*\0\0\0\0", "NIKON CORPORATION", "NIKON D700", preview, thumb,
                               nikon_note(thumb)),
        "coolpix.nrw": tiff_raw("<", b"II*\0\0\0\0\0", "NIKON", "COOLPIX P7000", preview, thumb,
                                nikon_note(thumb)),
        "camera.orf": tiff_raw("<", b"IIRO\0\0\0\0", "OLYMPUS IMAGING CORP.", "E-M5", preview, thumb,
                               olympus_note(thumb), preview_in_sub=False),
        "camera.pef": tiff_raw(">", b"MM\0*\0\0\0\0", "PENTAX Corporation", "PENTAX K-5", preview, thumb,
                               pentax_note()),
        "camera.rw2": panasonic_rw2(preview, thumb),
        "camera.raf": fuji_raf(preview),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
