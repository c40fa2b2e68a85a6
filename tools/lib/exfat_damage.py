#!/usr/bin/python3
"""Damages one entry set of an exFAT volume image the way worn cards are damaged, for tests.

usage: exfat_damage.py IMAGE NAME ACTION

  huge-length     the stream entry's DataLength says 2^63 bytes; the set checksum is left
                  as it was, so the set no longer matches it
  huge-length-resummed
                  the same, and the set checksum is made to match again (a set that is
                  sound by its checksum but claims a size no volume holds)
  half-valid      ValidDataLength becomes half of DataLength (a file whose writing was
                  cut off: exFAT reads the bytes past ValidDataLength as zeros); the set
                  checksum is made to match

NAME is the file's name (the last path component); the set is found through its name
entry, which must be unique in the image. IMAGE is a bare exFAT volume or a disk image.
"""
import struct
import sys

image_path, name, action = sys.argv[1], sys.argv[2], sys.argv[3]
data = bytearray(open(image_path, 'rb').read())

key = b'\xc1\x00' + name.encode('utf-16-le')[:30]
name_entry = data.find(key)
if name_entry < 0 or name_entry % 32 != 0 or data.find(key, name_entry + 1) >= 0:
    sys.exit('no unique name entry for ' + name)
stream = name_entry - 32
file_entry = name_entry - 64
if data[file_entry] != 0x85 or data[stream] != 0xC0:
    sys.exit('the name entry of %s does not follow a file and a stream entry' % name)
secondaries = data[file_entry + 1]


def resum():
    """The set checksum over all entries of the set, skipping bytes 2 and 3 of the first."""
    checksum = 0
    for i in range((secondaries + 1) * 32):
        if i in (2, 3):
            continue
        checksum = (((checksum << 15) | (checksum >> 1)) + data[file_entry + i]) & 0xFFFF
    struct.pack_into('<H', data, file_entry + 2, checksum)


VALID_DATA_LENGTH, DATA_LENGTH = 8, 24
if action in ('huge-length', 'huge-length-resummed'):
    struct.pack_into('<Q', data, stream + DATA_LENGTH, 1 << 63)
    if action == 'huge-length-resummed':
        resum()
elif action == 'half-valid':
    length = struct.unpack_from('<Q', data, stream + DATA_LENGTH)[0]
    struct.pack_into('<Q', data, stream + VALID_DATA_LENGTH, length // 2)
    resum()
else:
    sys.exit('unknown action ' + action)

open(image_path, 'wb').write(data)
