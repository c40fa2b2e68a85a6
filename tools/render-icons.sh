#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG with rsvg-convert (librsvg2-bin); the
# PNGs are committed next to the SVG, so building needs no renderer. Run again after changing
# the SVG.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "org.velmora.CardRecovery-${size}.png" org.velmora.CardRecovery.svg
done
