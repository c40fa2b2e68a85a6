#!/usr/bin/python3
"""Serves an image file through FUSE as MOUNTPOINT/image.img, failing reads with EIO.

usage: faulty_image_fuse.py IMAGE MOUNTPOINT BAD [DELAY_MS [READ_LOG]]

BAD lists the unreadable sectors as START:COUNT pairs separated by commas ("-" for none).
A read that touches one of them fails with EIO after DELAY_MS milliseconds, as a dying
card answers; other reads are served from IMAGE. Runs in the foreground until unmounted
(fusermount -u MOUNTPOINT). Direct I/O keeps the kernel's page cache and read-ahead out
of the way, so every read the program makes arrives here as it was made; with READ_LOG,
each is appended to that file as a line "OFFSET SIZE" (in bytes).
"""
import errno
import os
import stat
import sys
import time

import fusepy

SECTOR = 512


class FaultyImage(fusepy.Operations):
    def __init__(self, image, bad, delay, read_log=None):
        self.fd = os.open(image, os.O_RDONLY)
        self.read_log = open(read_log, 'a', buffering=1) if read_log else None
        self.size = os.fstat(self.fd).st_size
        self.bad = bad
        self.delay = delay

    def getattr(self, path, fh=None):
        if path == '/':
            return {'st_mode': stat.S_IFDIR | 0o755, 'st_nlink': 2}
        if path == '/image.img':
            return {'st_mode': stat.S_IFREG | 0o444, 'st_nlink': 1, 'st_size': self.size}
        raise fusepy.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return ['.', '..', 'image.img']

    def open(self, path, flags):
        if path != '/image.img':
            raise fusepy.FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fusepy.FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        if self.read_log:
            self.read_log.write('%d %d\n' % (offset, size))
        first = offset // SECTOR
        last = (offset + size - 1) // SECTOR
        for start, count in self.bad:
            if first < start + count and last >= start:
                if self.delay:
                    time.sleep(self.delay / 1000.0)
                raise fusepy.FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)


def parse(text):
    if text == '-':
        return []
    return [tuple(int(x) for x in item.split(':')) for item in text.split(',')]


if __name__ == '__main__':
    image, mountpoint, bad = sys.argv[1], sys.argv[2], parse(sys.argv[3])
    delay = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    read_log = sys.argv[5] if len(sys.argv) > 5 else None
    fusepy.FUSE(FaultyImage(image, bad, delay, read_log), mountpoint, foreground=True, ro=True, direct_io=True,
                nothreads=True)
