#!/usr/bin/env bash
# Makes the card of the killed-save test: a bare FAT32 volume (mkfs.vfat + mtools, nothing is
# mounted) holding 32 files of 1 to 4 MiB in two folders, each of its own pseudo-random
# bytes, so that a file cut anywhere differs from the whole one. Made at test time into a
# temporary folder, never committed.
#
#   tools/make_kill_card.sh IMAGE
#
# Beside IMAGE goes IMAGE.files, one line per file: NAME<TAB>SIZE<TAB>SHA256 (names are
# unique across the folders, so a test can match a saved file by its name alone).
#
# Needs: dosfstools (mkfs.vfat), mtools, python3, coreutils.
set -euo pipefail
export TZ=UTC LC_ALL=C MTOOLS_SKIP_CHECK=1

image=${1:?usage: make_kill_card.sh IMAGE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/Photos" "$work/tree/Clips"

/usr/bin/python3 - "$work/tree" <<'PY'
import random, sys, os
root = sys.argv[1]
rng = random.Random(28)
for n in range(32):
    folder = "Photos" if n % 2 == 0 else "Clips"
    size = rng.randrange(1 << 20, 4 << 20)
    with open(os.path.join(root, folder, "shot_%02d.bin" % n), "wb") as f:
        f.write(rng.randbytes(size))
PY

rm -f "$image"
truncate -s 256M "$image"
mkfs.vfat --invariant -F 32 -s 2 -n KILLCARD "$image" >/dev/null
mcopy -s -m -i "$image" "$work/tree/Photos" "$work/tree/Clips" ::/
: >"$image.files"
for f in "$work"/tree/*/*; do
  printf '%s\t%s\t%s\n' "$(basename "$f")" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)" >>"$image.files"
done
