#!/usr/bin/env bash
# Fails when an engine source includes a header of a folder above its own layer. Each folder
# below may include its own headers and those of the folders listed for it; app/, cli/ and gui/
# sit on top and are not checked. The CMake link lists follow the same graph.
set -euo pipefail
cd "$(dirname "$0")/../src"

base="platform log storage filetree"
declare -A allowed=(
  [platform]=""
  [log]="platform"
  [storage]="platform log"
  [filetree]="platform log storage"
  [filetree/recover]="$base"
  [crashreport]="platform log"
  [scan]="$base"
  [raw]="$base scan raw/analysers"
  [raw/analysers]="$base scan raw"
  [scanners/fat]="$base scan raw raw/analysers"
  [scanners/ntfs]="$base scan raw raw/analysers"
  # exFAT reuses the FAT directory-entry and file-property records.
  [scanners/exfat]="$base scan raw raw/analysers scanners/fat"
  [scanners]="$base scan raw raw/analysers scanners/fat scanners/ntfs scanners/exfat"
  [partsearch]="$base scan raw raw/analysers scanners/fat scanners/ntfs scanners/exfat"
)

bad=0
for folder in "${!allowed[@]}"; do
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -e "$file" ] || continue
    while IFS= read -r included; do
      dir=$(dirname "$included")
      [ "$dir" = "$folder" ] && continue
      ok=0
      for a in ${allowed[$folder]}; do
        [ "$dir" = "$a" ] && ok=1 && break
      done
      if [ $ok -eq 0 ]; then
        echo "src/$file includes \"$included\": $folder/ may include only ${allowed[$folder]:-its own headers}" >&2
        bad=1
      fi
    done < <(sed -nE 's/^#include "([^"]+\/[^"]+)".*/\1/p' "$file")
  done
done
[ $bad -eq 0 ] || exit 1
echo "layers: every engine folder includes only the folders below it"
