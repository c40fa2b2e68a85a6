#!/usr/bin/python3
"""Damages one file record of an NTFS volume image the way worn disks are damaged, for tests.

usage: ntfs_damage.py IMAGE RECORD ACTION

  huge-size    the record's unnamed $DATA claims 1 TiB (data and initialised size), its
               runs unchanged
  sparse-run   the record's unnamed $DATA becomes one sparse run of 2^28 clusters, and
               claims that size
  dot-to-slash one bit flips the first '.' of each of the record's file names into '/'

IMAGE is a bare NTFS volume. The record is found through the $MFT's own runs. The
changed fields lie inside the record's first sector, away from its update sequence
words, so the record's fixups stay valid.
"""
import struct
import sys

image_path, record_number, action = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = bytearray(open(image_path, 'rb').read())

bytes_per_sector = struct.unpack_from('<H', data, 11)[0]
cluster = bytes_per_sector * data[13]
mft_lcn = struct.unpack_from('<q', data, 0x30)[0]
raw_size = struct.unpack_from('<b', data, 0x40)[0]
record_size = raw_size * cluster if raw_size > 0 else 1 << -raw_size


def fixed_record(offset):
    """The record at `offset` with its update sequence applied (a copy)."""
    record = bytearray(data[offset:offset + record_size])
    usa_offset, usa_count = struct.unpack_from('<HH', record, 4)
    for i in range(1, usa_count):
        end = i * bytes_per_sector - 2
        record[end:end + 2] = record[usa_offset + 2 * i:usa_offset + 2 * i + 2]
    return record


def attributes(record):
    at = struct.unpack_from('<H', record, 0x14)[0]
    while at + 8 <= len(record):
        kind, length = struct.unpack_from('<II', record, at)
        if kind == 0xFFFFFFFF or length == 0:
            return
        yield at, kind, record[at + 9]  # offset, type, name length
        at += length


def runs(record, at):
    """(lcn, clusters) of a non-resident attribute's mapping pairs; lcn None when sparse."""
    pos = at + struct.unpack_from('<H', record, at + 0x20)[0]
    lcn = 0
    while record[pos] != 0:
        header = record[pos]
        length_bytes, offset_bytes = header & 0x0F, header >> 4
        count = int.from_bytes(record[pos + 1:pos + 1 + length_bytes], 'little')
        if offset_bytes == 0:
            yield None, count
        else:
            lcn += int.from_bytes(record[pos + 1 + length_bytes:pos + 1 + length_bytes + offset_bytes], 'little',
                                  signed=True)
            yield lcn, count
        pos += 1 + length_bytes + offset_bytes


def record_offset(number):
    mft = fixed_record(mft_lcn * cluster)
    for at, kind, name_length in attributes(mft):
        if kind == 0x80 and name_length == 0:
            vcn_bytes = number * record_size
            for lcn, count in runs(mft, at):
                if vcn_bytes < count * cluster:
                    return lcn * cluster + vcn_bytes
                vcn_bytes -= count * cluster
    sys.exit('record %d is not in the $MFT' % number)


def flip_dots(offset, record):
    """'.' (0x2E) and '/' (0x2F) differ in one bit: the first dot of every name flips."""
    flipped = 0
    for at, kind, _ in attributes(record):
        if kind != 0x30 or record[at + 8] != 0:
            continue
        value = at + struct.unpack_from('<H', record, at + 0x14)[0]
        length = record[value + 64]
        name = value + 66
        for i in range(length):
            if record[name + 2 * i:name + 2 * i + 2] == b'.\x00':
                assert (name + 2 * i) % bytes_per_sector < bytes_per_sector - 2, 'name at a sector end'
                data[offset + name + 2 * i] ^= 0x01
                flipped += 1
                break
    if flipped == 0:
        sys.exit('no dot in the names of record %d' % record_number)


offset = record_offset(record_number)
record = fixed_record(offset)
assert bytes(record[:4]) == b'FILE', 'not a file record'
if action == 'dot-to-slash':
    flip_dots(offset, record)
    open(image_path, 'wb').write(data)
    sys.exit(0)
for at, kind, name_length in attributes(record):
    if kind != 0x80 or name_length != 0:
        continue
    assert record[at + 8] == 1, 'the $DATA is resident'
    fields = [0x30, 0x38]  # data size, initialised size
    if action == 'huge-size':
        size = 1 << 40
    elif action == 'sparse-run':
        clusters = 1 << 28
        size = clusters * cluster
        pairs = at + struct.unpack_from('<H', record, at + 0x20)[0]
        run = bytes([0x04]) + clusters.to_bytes(4, 'little') + b'\x00'
        struct.pack_into('<q', data, offset + at + 0x18, clusters - 1)  # last VCN
        fields.append(0x28)  # allocated size
        data[offset + pairs:offset + pairs + len(run)] = run
    else:
        sys.exit('unknown action ' + action)
    for field in fields:
        assert (at + field) % bytes_per_sector < bytes_per_sector - 8, 'field at a sector end'
        struct.pack_into('<q', data, offset + at + field, size)
    break
else:
    sys.exit('no unnamed $DATA in record %d' % record_number)

open(image_path, 'wb').write(data)
