#!/usr/bin/env bash
# Installs what is missing, builds velmora, and runs it on the demo card image: an SD card
# with an MBR and a FAT32 partition from which two photos and a note were deleted. The
# deleted files (and the carved copies of deleted photos) are saved into demo/recovered/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
mkdir -p demo
gunzip -c tests/data/demo/card.img.gz > demo/card.img
rm -rf demo/recovered
velmora=build/src/cli/velmora
set -x
"$velmora" info demo/card.img
"$velmora" scan demo/card.img
"$velmora" recover demo/card.img --deleted-only --to demo/recovered
{ set +x; } 2>/dev/null
echo "Recovered files:"
find demo/recovered -type f | sort
