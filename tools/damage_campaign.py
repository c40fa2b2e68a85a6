#!/usr/bin/env python3
"""Damaged-image campaign: real-tool images, damaged structure by structure, scanned by velmora.

    tools/damage_campaign.py --velmora BUILD/src/cli/velmora [--images N] [--timeout S]
                             [--seed N] [--keep FOLDER] [IMAGE.img.gz ...]

The images are the gzipped real-tool images below tests/data/ (FAT12/16/32, exFAT, NTFS,
MBR with extended chains, GPT, bare volumes), made by the scripts in tools/. Each round
takes one image, finds its structures (partition tables and each volume's boot sector,
FATs, directory or MFT area, exFAT FAT and root directory) and damages one of them the way
worn media and bad writers do: a bit flip, a byte or a 16/32-bit field set to 0 or to all
ones, a zeroed or repeated sector, or the image cut short inside it. The damaged image is
scanned (`velmora scan IMAGE --json FILE -q`, and every fourth one also carved) with a time
limit. A round fails when the process dies on a signal, a sanitizer reports, the JSON does
not parse, the exit status is not 0, 1 or 3, or the time limit passes (a hang). Failing
images are kept (--keep) with the command that shows the fault. Exit status 1 when any
round failed.

Rounds are reproducible: round K of seed S damages the same bytes every time.
"""

import argparse
import gzip
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SECTOR = 512
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
DEFAULT_FOLDERS = ["fat", "exfat", "ntfs", "partitions", "failing", "list", "lostpart", "demo"]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


def volume_regions(img, start):
    """(name, first byte, byte count) of the structures of the volume whose boot sector is at
    byte `start`, or [] when the sector is no FAT, exFAT or NTFS boot sector."""
    boot = img[start:start + SECTOR]
    if len(boot) < SECTOR or boot[510:512] != b"\x55\xaa":
        return []
    regions = [("boot sector", start, SECTOR)]
    if boot[3:11] == b"EXFAT   ":
        shift = boot[108]
        spc_shift = boot[109]
        if not 9 <= shift <= 12 or spc_shift > 16:
            return regions
        bps = 1 << shift
        fat_off, fat_len = u32(boot, 80) * bps, u32(boot, 84) * bps
        heap, root = u32(boot, 88) * bps, u32(boot, 96)
        cluster = bps << spc_shift
        regions += [("exFAT boot region", start, 12 * bps), ("exFAT FAT", start + fat_off, min(fat_len, 1 << 16)),
                    ("exFAT root directory", start + heap + max(root - 2, 0) * cluster, cluster),
                    ("exFAT cluster heap", start + heap, min(64 * cluster, 1 << 20))]
        return regions
    if boot[3:11] == b"NTFS    ":
        bps, spc = u16(boot, 11), boot[13]
        if bps not in (512, 1024, 2048, 4096) or spc == 0:
            return regions
        spc = spc if spc < 0x80 else 1 << (256 - spc)
        mft = u64(boot, 48) * bps * spc
        regions += [("NTFS MFT records", start + mft, 64 * 1024), ("NTFS MFT first records", start + mft, 8 * 1024)]
        return regions
    bps, spc, reserved, fats = u16(boot, 11), boot[13], u16(boot, 14), boot[16]
    if bps not in (512, 1024, 2048, 4096) or spc == 0 or fats == 0:
        return regions
    fat_size = u16(boot, 22) or u32(boot, 36)
    root_entries = u16(boot, 17)
    fat_start = start + reserved * bps
    data = fat_start + fats * fat_size * bps + ((root_entries * 32 + bps - 1) // bps) * bps
    regions += [("FAT boot fields", start, 90), ("FAT", fat_start, min(fat_size * bps, 1 << 16)),
                ("FAT second copy", fat_start + fat_size * bps, min(fat_size * bps, 1 << 16))]
    if root_entries:
        regions.append(("FAT root directory", data - root_entries * 32, root_entries * 32))
    regions.append(("FAT first clusters (folders)", data, min(64 * spc * bps, 1 << 20)))
    return regions


def image_regions(img):
    """Every structure found: the partition tables and each volume's structures."""
    regions = volume_regions(img, 0)
    if img[510:512] == b"\x55\xaa" and not regions[1:]:
        regions = [("MBR partition entries", 446, 64)]
        starts = []
        for i in range(4):
            kind, lba = img[446 + i * 16 + 4], u32(img, 446 + i * 16 + 8)
            if kind in (0x05, 0x0F, 0x85) and lba:
                regions.append(("extended partition chain", lba * SECTOR, SECTOR))
                ebr = lba
                for _ in range(64):  # the logical partitions' chain
                    at = ebr * SECTOR
                    if at + SECTOR > len(img) or img[at + 510:at + 512] != b"\x55\xaa":
                        break
                    regions.append(("EBR entries", at + 446, 32))
                    if u32(img, at + 454):
                        starts.append(ebr + u32(img, at + 454))
                    nxt = u32(img, at + 470)
                    if not nxt:
                        break
                    ebr = lba + nxt
            elif kind == 0xEE:
                regions += [("GPT header", SECTOR, 92), ("GPT entries", 2 * SECTOR, 32 * SECTOR)]
                entries = u64(img, SECTOR + 72) * SECTOR
                for k in range(min(u32(img, SECTOR + 80), 128)):
                    first = u64(img, entries + k * 128 + 32) if entries + k * 128 + 40 <= len(img) else 0
                    if first:
                        starts.append(first)
            elif lba:
                starts.append(lba)
        for lba in starts:
            regions += volume_regions(img, lba * SECTOR)
    return [r for r in regions if 0 <= r[1] < len(img) and r[2] > 0]


def damage(img, rng):
    """A damaged copy of `img` and what was done to it."""
    regions = image_regions(img)
    if not regions:
        regions = [("first sectors", 0, min(len(img), 64 * SECTOR))]
    name, first, count = rng.choice(regions)
    count = min(count, len(img) - first)
    out = bytearray(img)
    kind = rng.choice(["bit", "byte", "field16", "field32", "zero sector", "repeat sector", "cut"])
    at = first + rng.randrange(count)
    if kind == "bit":
        out[at] ^= 1 << rng.randrange(8)
    elif kind == "byte":
        out[at] = rng.choice([0x00, 0xFF, 0x80, 0x7F, 0x2F, 0x2E])
    elif kind in ("field16", "field32"):
        width = 2 if kind == "field16" else 4
        at -= at % width
        value = rng.choice([0, (1 << (8 * width)) - 1, 1 << (8 * width - 1), 1])
        out[at:at + width] = value.to_bytes(width, "little")[:len(out) - at]
    elif kind == "zero sector":
        at -= at % SECTOR
        out[at:at + SECTOR] = bytes(min(SECTOR, len(out) - at))
    elif kind == "repeat sector":
        at -= at % SECTOR
        source = first - first % SECTOR
        out[at:at + SECTOR] = img[source:source + SECTOR][:len(out[at:at + SECTOR])]
    else:
        out = out[:max(SECTOR, at - at % SECTOR)]
    return bytes(out), f"{name}: {kind} at byte {at}"


def scan(velmora, image, json_path, timeout, carve):
    """None when the scan ended well, else why it did not."""
    command = [velmora, "scan", image, "-q", "--json", json_path] + ([] if carve else ["--no-raw"])
    try:
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout,
                              env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1",
                                       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"))
    except subprocess.TimeoutExpired:
        return f"no end within {timeout} s", command
    err = done.stderr.decode("utf-8", "replace")
    if done.returncode < 0:
        return f"killed by signal {-done.returncode}: {err[-2000:]}", command
    if "Sanitizer" in err or "runtime error" in err:
        return f"sanitizer report: {err[-2000:]}", command
    if done.returncode not in (0, 1, 3):
        return f"exit status {done.returncode}: {err[-500:]}", command
    if done.returncode != 3:
        try:
            with open(json_path, encoding="utf-8") as f:
                json.load(f)
        except (OSError, ValueError) as e:
            return f"JSON does not parse: {e}", command
    return None, command


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--velmora", required=True)
    parser.add_argument("--images", type=int, default=300)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--seed", type=int, default=28)
    parser.add_argument("--keep", default="")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()
    sources = args.sources or sorted(
        os.path.join(DATA, folder, name) for folder in DEFAULT_FOLDERS if os.path.isdir(os.path.join(DATA, folder))
        for name in os.listdir(os.path.join(DATA, folder)) if name.endswith(".img.gz"))
    if not sources:
        print("damage_campaign: no images", file=sys.stderr)
        return 1
    images = {}
    for path in sources:
        with gzip.open(path) as f:
            images[path] = f.read()
    work = tempfile.mkdtemp(prefix="velmora-damage-")
    failures = 0
    try:
        for round_number in range(args.images):
            rng = random.Random(args.seed * 1000003 + round_number)
            source = sources[round_number % len(sources)]
            damaged, what = damage(images[source], rng)
            image = os.path.join(work, "damaged.img")
            with open(image, "wb") as f:
                f.write(damaged)
            problem, command = scan(args.velmora, image, os.path.join(work, "out.json"), args.timeout,
                                    round_number % 4 == 0)
            if problem is None:
                continue
            failures += 1
            print(f"round {round_number}: {os.path.basename(source)}, {what}: {problem}")
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                kept = os.path.join(args.keep, f"round{round_number}-{os.path.basename(source)[:-3]}")
                shutil.copyfile(image, kept)
                print(f"  kept as {kept}: {' '.join(command).replace(image, kept)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"damaged images: {args.images} scanned from {len(sources)} real-tool images, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
