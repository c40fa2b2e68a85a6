#!/usr/bin/env python3
"""Writes a VHD differencing disk (Microsoft's Virtual Hard Disk Image Format, version 1.0).

    make_differencing_vhd.py PARENT.vhd BASE.raw CHANGED.raw CHILD.vhd [--parent-id HEX32]

PARENT.vhd is a fixed or dynamic VHD (qemu-img makes those) holding BASE.raw; CHANGED.raw is
the same disk after changes, of the same size. CHILD.vhd gets the 4 KiB pages in which
CHANGED.raw differs from BASE.raw, and names PARENT.vhd as its parent: read through its
parent, the child is CHANGED.raw. qemu-img cannot make a differencing VHD, hence this script.
--parent-id records another parent unique id than PARENT.vhd's own (for the mismatch test).

Layout of the child, every number big-endian:
  0       footer copy (512 bytes)
  512     dynamic disk header (1024 bytes): "cxsparse", BAT offset, block size 2 MiB,
          parent unique id and time stamp, parent name (UTF-16BE), eight parent locators
  1536    parent locator data: the relative path ".\\NAME" (W2ru) and an absolute one (W2ku),
          each UTF-16LE in a 512-byte sector of its own
  2560    block allocation table: one 32-bit sector number a 2 MiB block, 0xFFFFFFFF where
          the block is the parent's, padded to a sector
  ...     each block present: its sector bitmap (one bit a sector, the most significant bit
          of the first byte is the block's first sector; set = this disk holds the sector)
          padded to a sector, then the block's 2 MiB of data
  end     the footer (512 bytes): "conectix", disk type 4 (differencing), the size and
          geometry of the parent, the one's-complement checksum, a unique id of its own
"""
import argparse
import os
import struct
import uuid

SECTOR = 512
BLOCK = 2 * 1024 * 1024
SECTORS_PER_BLOCK = BLOCK // SECTOR
BITMAP_BYTES = SECTORS_PER_BLOCK // 8
BITMAP_SECTORS = (BITMAP_BYTES + SECTOR - 1) // SECTOR
FOOTER_COOKIE = b"conectix"
HEADER_COOKIE = b"cxsparse"
DISK_DIFFERENCING = 4
UNUSED = 0xFFFFFFFF
# Seconds from 1970-01-01 to 2000-01-01 (VHD time stamps count from 2000).
EPOCH_2000 = 946684800
# Fixed time stamp, so that a run makes the same file every time.
TIME_STAMP = 0x2B000000


def checksum(data: bytes) -> int:
    """One's complement of the byte sum, computed with the checksum field zeroed."""
    return (~sum(data)) & 0xFFFFFFFF


def read_parent_footer(path: str) -> bytes:
    with open(path, "rb") as f:
        f.seek(-SECTOR, os.SEEK_END)
        footer = f.read(SECTOR)
    if footer[:8] != FOOTER_COOKIE:
        raise SystemExit(f"{path}: no VHD footer in its last sector")
    return footer


def make_footer(parent_footer: bytes, data_offset: int, unique_id: bytes) -> bytes:
    original_size, current_size = struct.unpack_from(">QQ", parent_footer, 40)
    geometry = parent_footer[56:60]
    footer = bytearray(SECTOR)
    footer[0:8] = FOOTER_COOKIE
    struct.pack_into(">IIQI", footer, 8, 2, 0x00010000, data_offset, TIME_STAMP)
    footer[28:32] = b"vlmr"
    struct.pack_into(">I", footer, 32, 0x00010000)
    footer[36:40] = b"Wi2k"
    struct.pack_into(">QQ", footer, 40, original_size, current_size)
    footer[56:60] = geometry
    struct.pack_into(">I", footer, 60, DISK_DIFFERENCING)
    footer[68:84] = unique_id
    struct.pack_into(">I", footer, 64, checksum(bytes(footer)))
    return bytes(footer)


def locator_sector(text: str) -> bytes:
    data = text.encode("utf-16-le")
    if len(data) > SECTOR:
        raise SystemExit("parent path too long for one locator sector")
    return data + bytes(SECTOR - len(data))


def make_header(table_offset: int, blocks: int, parent_id: bytes, parent_name: str,
                locators: list) -> bytes:
    header = bytearray(1024)
    header[0:8] = HEADER_COOKIE
    struct.pack_into(">QQIII", header, 8, 0xFFFFFFFFFFFFFFFF, table_offset, 0x00010000, blocks, BLOCK)
    header[40:56] = parent_id
    struct.pack_into(">I", header, 56, TIME_STAMP)
    name = parent_name.encode("utf-16-be")[:512]
    header[64:64 + len(name)] = name
    for i, (code, length, offset) in enumerate(locators):
        struct.pack_into(">4sIIIQ", header, 576 + 24 * i, code, 1, length, 0, offset)
    struct.pack_into(">I", header, 36, checksum(bytes(header)))
    return bytes(header)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("parent")
    parser.add_argument("base")
    parser.add_argument("changed")
    parser.add_argument("child")
    parser.add_argument("--parent-id", help="32 hex digits recorded instead of the parent's own id")
    args = parser.parse_args()

    parent_footer = read_parent_footer(args.parent)
    current_size = struct.unpack_from(">Q", parent_footer, 48)[0]
    parent_id = bytes.fromhex(args.parent_id) if args.parent_id else parent_footer[68:84]
    if os.path.getsize(args.base) != current_size or os.path.getsize(args.changed) != current_size:
        raise SystemExit("the raw disks must have the parent's size")
    blocks = (current_size + BLOCK - 1) // BLOCK

    name = os.path.basename(args.parent)
    relative = locator_sector(".\\" + name)
    absolute = locator_sector(os.path.abspath(args.parent).replace("/", "\\"))
    locator_offset = 512 + 1024
    locators = [(b"W2ru", len(".\\" + name) * 2, locator_offset),
                (b"W2ku", len(os.path.abspath(args.parent)) * 2, locator_offset + SECTOR)]
    table_offset = locator_offset + 2 * SECTOR
    table_bytes = (blocks * 4 + SECTOR - 1) // SECTOR * SECTOR

    # The blocks that differ, with their bitmaps.
    bat = [UNUSED] * blocks
    block_data = []
    next_sector = (table_offset + table_bytes) // SECTOR
    with open(args.base, "rb") as base, open(args.changed, "rb") as changed:
        for b in range(blocks):
            old = base.read(BLOCK)
            new = changed.read(BLOCK)
            if old == new:
                continue
            bitmap = bytearray(BITMAP_SECTORS * SECTOR)
            data = bytearray(BLOCK)
            # Whole 4 KiB pages, as a guest with 4 KiB pages writes them: a page with a changed
            # sector is held whole, so every bitmap byte is 0x00 or 0xFF. (libvhdi 20210425
            # reads the sectors after a set bit of a partly set byte from the child too.)
            page = 8 * SECTOR
            for p in range(0, len(new) // page):
                piece = new[p * page:(p + 1) * page]
                if piece != old[p * page:(p + 1) * page]:
                    bitmap[p] = 0xFF
                    data[p * page:(p + 1) * page] = piece
            bat[b] = next_sector
            block_data.append(bytes(bitmap) + bytes(data))
            next_sector += BITMAP_SECTORS + SECTORS_PER_BLOCK

    own_id = uuid.uuid5(uuid.NAMESPACE_URL, "velmora-differencing:" + name + args.changed).bytes
    footer = make_footer(parent_footer, 512, own_id)
    with open(args.child, "wb") as out:
        out.write(footer)
        out.write(make_header(table_offset, blocks, parent_id, name, locators))
        out.write(relative)
        out.write(absolute)
        table = b"".join(struct.pack(">I", v) for v in bat)
        out.write(table + b"\xff" * (table_bytes - len(table)))
        for data in block_data:
            out.write(data)
        out.write(footer)


if __name__ == "__main__":
    main()
