#!/usr/bin/env python3
"""Writes three member disks of a Windows dynamic-disk group from five volume images.

Usage: ldm_layout.py VOLUME_DIR OUTPUT_DIR
VOLUME_DIR holds volume1.img .. volume5.img (36 MiB each); OUTPUT_DIR receives
ldm_disk1.img .. ldm_disk3.img.

The layout follows the published description of the Logical Disk Manager database (all
numbers big-endian):
- sector 0: an MBR whose first entry has type 0x42 and covers the disk;
- PRIVHEAD at sector 6 and in the last sector (and at database + 1856): disk, host and
  disk-group GUID texts, the group name, the logical disk start and size, the database start
  and size;
- the database (2048 sectors) at the end of the disk: TOCBLOCKs at its sectors 1 and 2 naming
  the "config" region (from sector 17) and the "log" region, the VMDB at sector 17, and the
  128-byte VBLK slots from the VMDB + 512 bytes: one disk group, the disks, the volumes, their
  components and the partitions that place the pieces on the disks.

Volumes: 1 simple (disk 1), 2 spanned (disks 1, 2), 3 striped over disks 1-3 with 128-sector
stripes, 4 mirrored (disks 2, 3), 5 RAID-5 over disks 1-3 with 128-sector stripes, parity
rotating backwards from the last member and data following the parity member.
"""
import struct
import sys
import uuid

SECTOR = 512
MIB = 2048
DB_SECTORS = 2048
DATA_START = 2048  # the logical disk starts at 1 MiB
STRIPE = 128
GROUP = "VelmoraDg0"
NS = uuid.UUID("6f1c3a52-8d4e-4c1b-9a57-0e5d2b7c9f10")


def guid(name):
    return uuid.uuid5(NS, name)


def var_num(value):
    raw = value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big")
    return bytes([len(raw)]) + raw


def var_str(text):
    raw = text.encode("ascii")
    return bytes([len(raw)]) + raw


vol_dir, out_dir = sys.argv[1], sys.argv[2]
volumes = []
for n in range(1, 6):
    with open(f"{vol_dir}/volume{n}.img", "rb") as f:
        volumes.append(f.read())
VOL_SECTORS = len(volumes[0]) // SECTOR
assert VOL_SECTORS == 36 * MIB

# (volume number, kind, [(disk, sectors)] in member order)
layout = [
    (1, "simple", [(1, 36 * MIB)]),
    (2, "spanned", [(1, 20 * MIB), (2, 16 * MIB)]),
    (3, "striped", [(1, 12 * MIB), (2, 12 * MIB), (3, 12 * MIB)]),
    (4, "mirror", [(2, 36 * MIB), (3, 36 * MIB)]),
    (5, "raid5", [(1, 18 * MIB), (2, 18 * MIB), (3, 18 * MIB)]),
]

# Place every member piece on its disk, in the order above.
next_free = {1: 0, 2: 0, 3: 0}
pieces = []  # (volume, member index, disk, start in the logical disk, sectors)
for vol, kind, members in layout:
    for index, (disk, sectors) in enumerate(members):
        pieces.append((vol, index, disk, next_free[disk], sectors))
        next_free[disk] += sectors
disk_sectors = {d: DATA_START + used + DB_SECTORS for d, used in next_free.items()}


def member_data(vol, kind, members, index):
    """The bytes that member `index` of the volume holds."""
    data = volumes[vol - 1]
    n = len(members)
    if kind == "simple" or kind == "mirror":
        return data
    if kind == "spanned":
        start = sum(s for _, s in members[:index])
        return data[start * SECTOR:(start + members[index][1]) * SECTOR]
    chunk = STRIPE * SECTOR
    out = bytearray(members[index][1] * SECTOR)
    if kind == "striped":
        for c in range(len(data) // chunk):
            if c % n == index:
                row = c // n
                out[row * chunk:(row + 1) * chunk] = data[c * chunk:(c + 1) * chunk]
        return bytes(out)
    # RAID-5: row r keeps its parity on member (n-1) - (r mod n); the row's data chunks go to
    # the members that follow the parity member, wrapping round.
    rows = len(out) // chunk
    for row in range(rows):
        parity = (n - 1) - (row % n)
        chunks = [data[(row * (n - 1) + k) * chunk:(row * (n - 1) + k + 1) * chunk] for k in range(n - 1)]
        if index == parity:
            acc = bytearray(chunk)
            for piece in chunks:
                for i, b in enumerate(piece):
                    acc[i] ^= b
            out[row * chunk:(row + 1) * chunk] = acc
        else:
            k = (index - parity - 1) % n
            out[row * chunk:(row + 1) * chunk] = chunks[k]
    return bytes(out)


# VBLK records: (record type byte, flags byte, body).
records = []
ids = iter(range(1, 1000))
disk_ids = {}
records.append((0x35, 0x00, var_num(next(ids)) + var_str(GROUP) + var_str(str(guid("group")))
                + bytes(8) + var_num(0) + var_num(0)))
for d in (1, 2, 3):
    disk_ids[d] = next(ids)
    records.append((0x34, 0x00, var_num(disk_ids[d]) + var_str(f"Disk{d}") + var_str(str(guid(f"disk{d}")))
                    + var_str("") + bytes(4) + bytes(8) + bytes(4)))

counts = {"vol": 0, "comp": 0, "part": 0, "disk": 3}
for vol, kind, members in layout:
    vol_id = next(ids)
    comps = [[0, 1]] if kind == "mirror" else [list(range(len(members)))]
    vtype = "raid5" if kind == "raid5" else "gen"
    size = VOL_SECTORS
    body = (var_num(vol_id) + var_str(f"Volume{vol}") + var_str(vtype) + var_str("")
            + b"ACTIVE".ljust(14, b"\0") + bytes([4 if kind == "raid5" else 3]) + b"\0"
            + bytes([vol]) + bytes(3) + b"\0" + var_num(2 if kind == "mirror" else 1)
            + bytes(16) + var_num(size) + bytes(4) + b"\x07"
            + guid(f"volume{vol}").bytes)
    records.append((0x51, 0x00, body))
    counts["vol"] += 1
    plexes = [[0], [1]] if kind == "mirror" else [list(range(len(members)))]
    for plex in plexes:
        comp_id = next(ids)
        comp_type = {"striped": 1, "raid5": 3}.get(kind, 2)
        striped = kind in ("striped", "raid5")
        body = (var_num(comp_id) + var_str(f"Volume{vol}-0{plexes.index(plex) + 1}") + var_str("ACTIVE")
                + bytes([comp_type]) + bytes(4) + var_num(len(plex)) + bytes(8) + bytes(8)
                + var_num(vol_id) + b"\0")
        if striped:
            body += var_num(STRIPE) + var_num(len(plex))
        records.append((0x32, 0x10 if striped else 0x00, body))
        counts["comp"] += 1
        offset = 0
        for index in plex:
            _, _, disk, start, sectors = next(p for p in pieces if p[0] == vol and p[1] == index)
            vol_offset = offset if kind == "spanned" else 0
            body = (var_num(next(ids)) + var_str(f"Disk{disk}-0{vol}") + bytes(4) + bytes(8)
                    + struct.pack(">QQ", start, vol_offset) + var_num(sectors) + var_num(comp_id)
                    + var_num(disk_ids[disk]) + var_num(index if kind != "mirror" else 0))
            records.append((0x33, 0x08, body))
            counts["part"] += 1
            offset += sectors


def vblk_slots():
    out = bytearray()
    for seq, (rtype, flags, body) in enumerate(records, start=1):
        assert len(body) <= 104, "every record fits one slot"
        slot = b"VBLK" + struct.pack(">IIHH", seq, seq, 0, 1) + struct.pack(">HBBI", 0, flags, rtype, len(body)) + body
        out += slot.ljust(128, b"\0")
    return bytes(out), len(records)


def privhead(d, config_start):
    ph = bytearray(SECTOR)
    ph[0:8] = b"PRIVHEAD"
    struct.pack_into(">IHH", ph, 8, 0, 2, 11)
    struct.pack_into(">QQQQ", ph, 16, 0, 1, DATA_START, 0)
    ph[0x30:0x30 + 36] = str(guid(f"disk{d}")).encode()
    ph[0x70:0x70 + 36] = str(guid("host")).encode()
    ph[0xB0:0xB0 + 36] = str(guid("group")).encode()
    ph[0xF0:0xF0 + len(GROUP)] = GROUP.encode()
    struct.pack_into(">QQQQQQIIQQ", ph, 0x11B, DATA_START, config_start - DATA_START, config_start,
                     DB_SECTORS, 2, 1, 1, 1, 1472, 224)
    return bytes(ph)


def tocblock():
    toc = bytearray(SECTOR)
    toc[0:8] = b"TOCBLOCK"
    struct.pack_into(">I", toc, 8, 1)
    struct.pack_into(">I", toc, 16, 1)
    struct.pack_into(">8sHQQQ", toc, 36, b"config", 0, 17, 1472, 0)
    struct.pack_into(">8sHQQQ", toc, 70, b"log", 0, 1489, 224, 0)
    return bytes(toc)


def vmdb(last_seq):
    v = bytearray(SECTOR)
    v[0:4] = b"VMDB"
    struct.pack_into(">IIIHHH", v, 4, last_seq, 128, 512, 1, 4, 10)
    v[22:22 + len(GROUP)] = GROUP.encode()
    v[53:53 + 36] = str(guid("group")).encode()
    struct.pack_into(">QQIIII", v, 117, 1, 1, counts["vol"], counts["comp"], counts["part"], counts["disk"])
    return bytes(v)


slots, last_seq = vblk_slots()
for d in (1, 2, 3):
    total = disk_sectors[d]
    config_start = total - DB_SECTORS
    img = bytearray(total * SECTOR)
    mbr = bytearray(SECTOR)
    struct.pack_into("<B3sB3sII", mbr, 446, 0, b"\0\x01\0", 0x42, b"\xfe\xff\xff", 1, total - 1)
    mbr[510:512] = b"\x55\xaa"
    img[0:SECTOR] = mbr
    ph = privhead(d, config_start)
    for s in (6, config_start + 1856, total - 1):
        img[s * SECTOR:(s + 1) * SECTOR] = ph
    for s in (1, 2, 2045, 2046):
        at = (config_start + s) * SECTOR
        img[at:at + SECTOR] = tocblock()
    at = (config_start + 17) * SECTOR
    img[at:at + SECTOR] = vmdb(last_seq)
    img[at + SECTOR:at + SECTOR + len(slots)] = slots
    for vol, index, disk, start, sectors in pieces:
        if disk != d:
            continue
        _, kind, members = layout[vol - 1]
        data = member_data(vol, kind, members, index)
        assert len(data) == sectors * SECTOR
        at = (DATA_START + start) * SECTOR
        img[at:at + len(data)] = data
    with open(f"{out_dir}/ldm_disk{d}.img", "wb") as f:
        f.write(img)
