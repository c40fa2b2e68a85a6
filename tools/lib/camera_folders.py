#!/usr/bin/env python3
"""Writes the folders of a test camera card into a local folder, with its truth manifest.

    camera_folders.py TREE MANIFEST DELETIONS BASE_JPEG SPEC...

Each SPEC is FOLDER:COUNT:NAMES[:MIN_BYTES:MAX_BYTES]; NAMES is "camera" for 8.3 names as
cameras write them (IMG_0001.JPG ...) or "long" for long mixed-case names ("00001 Holiday photo.jpg": the
number first, so that each gets the short name "00001H~1.JPG" at the first try; mtools
looks for a free "~N" by reading the whole folder for every N). Every file is a distinct JPEG: BASE_JPEG with a comment segment, naming the
file, put after its APP0 segment and padded to a size between MIN_BYTES and MAX_BYTES
(default: the base plus 60 to 1,000 bytes), so that carvers recognise and measure it. Times
are set two seconds apart (FAT keeps even seconds), as UTC.

MANIFEST gets one line per file: "existing", path (from the volume root, "/" between
folders), size, SHA-256 and modification time "YYYY-MM-DD HH:MM:SS"; DELETIONS the paths of
the files to delete after copying: every 37th file of a folder, and a run of five files in
the middle of every folder of at least 500.
"""
import hashlib
import os
import struct
import sys
import time

BASE_TIME = 1683357000  # 2023-05-06 07:10:00 UTC


def photo(base, label, size):
    text = label.encode("ascii")
    body = bytearray()
    pad = max(size - len(base), len(text) + 4)
    segments = b""
    while pad > 0:
        n = min(pad - 4, 60000) if pad > 4 else 1
        chunk = (text * (n // len(text) + 1))[:n]
        segments += b"\xff\xfe" + struct.pack(">H", n + 2) + chunk
        pad -= n + 4
    # After SOI and the 18-byte APP0 segment.
    return base[:20] + segments + base[20:]


def main():
    tree, manifest, deletions, base_path = sys.argv[1:5]
    base = open(base_path, "rb").read()
    lines, doomed = [], []
    serial = 0
    for spec in sys.argv[5:]:
        parts = spec.split(":")
        folder, count, names = parts[0], int(parts[1]), parts[2]
        low = int(parts[3]) if len(parts) > 3 else len(base) + 60
        high = int(parts[4]) if len(parts) > 4 else len(base) + 1000
        os.makedirs(os.path.join(tree, folder), exist_ok=True)
        run = set(range(count // 2, count // 2 + 5)) if count >= 500 else set()
        for i in range(1, count + 1):
            serial += 1
            name = "IMG_%04d.JPG" % i if names == "camera" else "%05d Holiday photo.jpg" % i
            path = folder + "/" + name
            size = low + (serial * 7919) % max(high - low, 1)
            data = photo(base, "Velmora card %s %d " % (folder, i), size)
            full = os.path.join(tree, folder, name)
            with open(full, "wb") as out:
                out.write(data)
            stamp = BASE_TIME + 2 * serial
            os.utime(full, (stamp, stamp))
            when = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(stamp))
            lines.append("existing\t%s\t%d\t%s\t%s" % (path, len(data), hashlib.sha256(data).hexdigest(), when))
            if i % 37 == 0 or (i - 1) in run:
                doomed.append(path)
    with open(manifest, "w") as out:
        out.write("\n".join(lines) + "\n")
    with open(deletions, "w") as out:
        out.write("\n".join(doomed) + ("\n" if doomed else ""))


if __name__ == "__main__":
    main()
