#!/usr/bin/env python3
"""Makes a FAT32 card of many files quickly, for the memory benchmarks.

    tools/make_fat_entries_card.py IMAGE [FILES] [PER_FOLDER]

mkfs.vfat formats a sparse 4 GiB image (4 KiB clusters); this script then writes the
directory entries, the FAT chains (both FATs) and each file's few bytes of data itself, as a
camera would leave them, instead of copying files in one by one with mtools (which takes
most of an hour for 300,000 files). Layout: FILES files (default 300,000) in folders
"DIR00001" ... of PER_FOLDER files (default 750) "F0000001.TXT" ..., each file one cluster
holding a line that names it; every 10th file of every 10th folder deleted (0xE5 as its
name's first byte, its cluster freed). Only the written clusters take room on the disk.

Beside IMAGE goes IMAGE.counts with "files N", "folders N" and "deleted N".
Needs: dosfstools (mkfs.vfat), python3.
"""

import os
import struct
import subprocess
import sys

SECTOR = 512
FAT_END = 0x0FFFFFFF
DATE = ((2023 - 1980) << 9) | (5 << 5) | 6  # 2023-05-06
TIME = (7 << 11) | (8 << 5) | (9 // 2)      # 07:08:08


def entry(name83, attributes, cluster, size):
    return struct.pack("<11sBBBHHHHHHHI", name83, attributes, 0, 0, TIME, DATE, DATE, cluster >> 16, TIME, DATE,
                       cluster & 0xFFFF, size)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    image = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 300000
    per = int(sys.argv[3]) if len(sys.argv) > 3 else 750
    if os.path.exists(image):
        os.remove(image)
    with open(image, "wb") as f:
        f.truncate(4 << 30)
    subprocess.run(["mkfs.vfat", "--invariant", "-F", "32", "-s", "8", "-n", "MANYFILES", image], check=True,
                   stdout=subprocess.DEVNULL)
    fd = os.open(image, os.O_RDWR)
    boot = os.pread(fd, SECTOR, 0)
    bps, spc, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
    fat_size = struct.unpack_from("<I", boot, 36)[0]
    root = struct.unpack_from("<I", boot, 44)[0]
    cluster_bytes = bps * spc
    data_start = (reserved + fats * fat_size) * bps
    entries_per_cluster = cluster_bytes // 32

    fat = {}
    next_free = [root + 1]

    def allocate(count):
        first = next_free[0]
        for c in range(first, first + count):
            fat[c] = c + 1 if c + 1 < first + count else FAT_END
        next_free[0] += count
        return first

    def offset(cluster):
        return data_start + (cluster - 2) * cluster_bytes

    def write_directory(first, raw):
        count = (len(raw) + cluster_bytes - 1) // cluster_bytes
        os.pwrite(fd, raw.ljust(count * cluster_bytes, b"\0"), offset(first))

    folders = (files + per - 1) // per
    root_entries = bytearray(entry(b"MANYFILES  ", 0x08, 0, 0))
    deleted = 0
    number = 0
    for d in range(folders):
        in_folder = min(per, files - d * per)
        clusters = (in_folder + 2 + entries_per_cluster - 1) // entries_per_cluster
        folder = allocate(clusters)
        name = b"DIR%05d   " % (d + 1)
        root_entries += entry(name, 0x10, folder, 0)
        raw = bytearray(entry(b".          ", 0x10, folder, 0) + entry(b"..         ", 0x10, 0, 0))
        for i in range(in_folder):
            number += 1
            data = allocate(1)
            text = b"folder %05d file %07d of the many-files card\n" % (d + 1, number)
            os.pwrite(fd, text, offset(data))
            record = bytearray(entry(b"F%07dTXT" % number, 0x20, data, len(text)))
            if d % 10 == 0 and i % 10 == 0:
                record[0] = 0xE5  # deleted: the entry stays, the cluster is free again
                del fat[data]
                deleted += 1
            raw += record
        write_directory(folder, bytes(raw))
    root_clusters = (len(root_entries) + cluster_bytes - 1) // cluster_bytes
    # The root folder's first cluster is the one mkfs.vfat gave it; the rest follow the files.
    chain = [root] + [allocate(1) for _ in range(root_clusters - 1)]
    for a, b in zip(chain, chain[1:] + [None]):
        fat[a] = b if b is not None else FAT_END
    padded = bytes(root_entries).ljust(root_clusters * cluster_bytes, b"\0")
    for k, c in enumerate(chain):
        os.pwrite(fd, padded[k * cluster_bytes:(k + 1) * cluster_bytes], offset(c))

    # Both FATs: entries 0 and 1 as mkfs.vfat wrote them, then the chains, written in runs.
    head = os.pread(fd, 8, reserved * bps)
    table = bytearray(head.ljust(next_free[0] * 4, b"\0"))
    for c, value in fat.items():
        struct.pack_into("<I", table, c * 4, value)
    for copy in range(fats):
        os.pwrite(fd, bytes(table), (reserved + copy * fat_size) * bps)
    # FSInfo: free count unknown, next free after what was written.
    fsinfo = struct.unpack_from("<H", boot, 48)[0] * bps
    os.pwrite(fd, struct.pack("<II", 0xFFFFFFFF, next_free[0]), fsinfo + 488)
    os.close(fd)
    with open(image + ".counts", "w") as f:
        f.write(f"files {files - deleted}\nfolders {folders}\ndeleted {deleted}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
