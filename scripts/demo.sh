#!/usr/bin/env bash
# Installs what is missing, builds velmora, and runs it on the demo card image: an SD card
# with an MBR and a FAT32 partition from which photos and a note were deleted.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
mkdir -p demo
gunzip -c tests/data/demo/card.img.gz > demo/card.img
velmora=build/src/cli/velmora
set -x
"$velmora" info demo/card.img
"$velmora" scan demo/card.img
