#!/usr/bin/python3
"""Damages a FAT volume inside an image the way worn cards are damaged, for the tests.

usage: fat_damage.py IMAGE VOLUME_OFFSET ACTION ARGS...

  loop-with-huge-size PATH   the file's entry claims 0xFFFFFFF0 bytes and the last cluster
                             of its chain links back to its first one (every FAT copy)
  dir-into-data DIR FILE     the last cluster of folder DIR links on to FILE's first cluster,
                             and FILE's last cluster back to its first (every FAT copy): the
                             folder's chain runs into picture data and loops there
  huge-size PATH             the file's entry claims 0xFFFFFFFF bytes; its chain is intact
  deleted-huge-size PATH...  each file is deleted as a FAT driver deletes it (first byte
                             0xE5, its chain freed in every FAT copy) and its entry claims
                             0xFFFFFFFF bytes
  deleted-no-cluster PATH... the same, and each entry's first cluster becomes 0 (as in
                             entries a worn card leaves behind)
  control-names              in the root folder, the runs of 'X' in long names become
                             terminal escape sequences, BEL and DEL, and lone surrogates

Paths are matched against the 8.3 names, case-insensitively.
"""
import struct
import sys

image_path, base = sys.argv[1], int(sys.argv[2])
action, args = sys.argv[3], sys.argv[4:]
data = bytearray(open(image_path, 'rb').read())


def u16(at):
    return struct.unpack_from('<H', data, at)[0]


def u32(at):
    return struct.unpack_from('<I', data, at)[0]


bps = u16(base + 11)
spc = data[base + 13]
reserved = u16(base + 14)
fats = data[base + 16]
root_entries = u16(base + 17)
fat_sectors = u16(base + 22) or u32(base + 36)
total = u16(base + 19) or u32(base + 32)
root_sectors = (root_entries * 32 + bps - 1) // bps
data_sector = reserved + fats * fat_sectors + root_sectors
clusters = (total - data_sector) // spc
fat32 = clusters >= 65525
entry_bytes = 4 if fat32 else 2
end_mark = 0x0FFFFFFF if fat32 else 0xFFFF


def fat_at(copy, cluster):
    return base + (reserved + copy * fat_sectors) * bps + cluster * entry_bytes


def get_next(cluster):
    at = fat_at(0, cluster)
    return (u32(at) & 0x0FFFFFFF) if fat32 else u16(at)


def set_next(cluster, value):
    for copy in range(fats):
        at = fat_at(copy, cluster)
        if fat32:
            struct.pack_into('<I', data, at, (u32(at) & 0xF0000000) | value)
        else:
            struct.pack_into('<H', data, at, value)


def chain(first):
    out = [first]
    while True:
        nxt = get_next(out[-1])
        if nxt < 2 or nxt >= (0x0FFFFFF7 if fat32 else 0xFFF7) or nxt in out:
            return out
        out.append(nxt)


def cluster_offset(cluster):
    return base + (data_sector + (cluster - 2) * spc) * bps


def dir_entries(first_cluster):
    """Offsets of the 32-byte entries of a folder (0: the root)."""
    if first_cluster == 0 and not fat32:
        start = base + (reserved + fats * fat_sectors) * bps
        return [start + 32 * i for i in range(root_entries)]
    if first_cluster == 0:
        first_cluster = u32(base + 44)
    out = []
    for c in chain(first_cluster):
        out += [cluster_offset(c) + 32 * i for i in range(spc * bps // 32)]
    return out


def short_name(at):
    stem = bytes(data[at:at + 8]).decode('latin-1').rstrip()
    ext = bytes(data[at + 8:at + 11]).decode('latin-1').rstrip()
    return stem + ('.' + ext if ext else '')


def first_cluster(at):
    return (u16(at + 20) << 16 | u16(at + 26)) if fat32 else u16(at + 26)


def find(path):
    folder = 0
    found = None
    for part in path.split('/'):
        found = None
        for at in dir_entries(folder):
            if data[at] in (0, 0xE5) or data[at + 11] == 0x0F:
                continue
            if short_name(at).upper() == part.upper():
                found = at
                break
        if found is None:
            sys.exit(f'{path}: {part} not found')
        folder = first_cluster(found)
    return found


if action == 'loop-with-huge-size':
    at = find(args[0])
    struct.pack_into('<I', data, at + 28, 0xFFFFFFF0)
    clusters_of_file = chain(first_cluster(at))
    set_next(clusters_of_file[-1], clusters_of_file[0])
elif action == 'dir-into-data':
    folder_chain = chain(first_cluster(find(args[0])))
    file_chain = chain(first_cluster(find(args[1])))
    set_next(folder_chain[-1], file_chain[0])
    set_next(file_chain[-1], file_chain[0])
elif action == 'huge-size':
    struct.pack_into('<I', data, find(args[0]) + 28, 0xFFFFFFFF)
elif action in ('deleted-huge-size', 'deleted-no-cluster'):
    for path in args:
        at = find(path)
        for cluster in chain(first_cluster(at)):
            set_next(cluster, 0)
        data[at] = 0xE5
        struct.pack_into('<I', data, at + 28, 0xFFFFFFFF)
        if action == 'deleted-no-cluster':
            struct.pack_into('<H', data, at + 20, 0)
            struct.pack_into('<H', data, at + 26, 0)
elif action == 'control-names':
    sequences = [[0x1B, ord('['), ord('3'), ord('1'), ord('m'), 0x1B, ord('['), ord('0'), ord('m')],
                 [0x07, 0x7F], [0xD800, 0xDC00]]
    slots = [1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30]
    pending = []  # the long-name entries before the next short entry
    for at in dir_entries(0):
        if data[at] == 0:
            break
        if data[at] == 0xE5:
            pending = []
            continue
        if data[at + 11] == 0x0F:
            pending.append(at)
            continue
        # Units in name order: the entry with sequence 1 comes last on disk.
        positions = [e + s for e in reversed(pending) for s in slots]
        pending = []
        units = [u16(p) for p in positions]
        xs = [p for p, u in zip(positions, units) if u == ord('X')]
        if not xs:
            continue
        for seq in sequences:
            if len(seq) == len(xs):
                for p, u in zip(xs, seq):
                    struct.pack_into('<H', data, p, u)
                sequences.remove(seq)
                break
else:
    sys.exit('unknown action ' + action)

open(image_path, 'wb').write(data)
