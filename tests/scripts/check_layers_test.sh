#!/usr/bin/env bash
# check_layers_test.sh ROOT: runs scripts/check-layers.sh over copies of ROOT/src, first as it
# is (must pass), then with one change each that runs against the link lists (must fail, and
# name the file that does it). Each row: a name, the file to change, what to do to it
# ("+LINE" appends an include, "-WORD" deletes the lines holding WORD), and the file the
# failure must name.
set -uo pipefail
root=${1:?usage: check_layers_test.sh ROOT}
check=$root/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=(
  'device_includes_app|storage/devices/disk_dev.cpp|+#include "app/display_text.h"|storage/devices/disk_dev.cpp'
  'reader_includes_analyser|raw/readers/range_reader.cpp|+#include "raw/analysers/zip_analyser.h"|raw/readers/range_reader.cpp'
  'tables_include_dynamic|storage/tables/mbr_sector.cpp|+#include "storage/dynamic/ldm_vblk.h"|storage/tables/mbr_sector.cpp'
  'app_includes_qt|app/display_text.cpp|+#include <QString>|app/display_text.cpp'
  'app_includes_screens|app/display_text.cpp|+#include "app/screens/ui_text.h"|app/display_text.cpp'
  'screens_include_gui|app/screens/ui_text.cpp|+#include "gui/texts.h"|app/screens/ui_text.cpp'
  'cli_includes_screens|cli/cli.cpp|+#include "app/screens/product_config.h"|cli/cli.cpp'
  'gui_includes_cli|gui/main_window.cpp|+#include "cli/cli.h"|gui/main_window.cpp'
  'gui_loses_a_link|gui/CMakeLists.txt|-velmora_crashreport|gui/'
  'filetree_loses_its_link|filetree/CMakeLists.txt|-velmora_storage_devices|filetree/'
  'library_links_itself|storage/devices/CMakeLists.txt|+target_link_libraries(velmora_storage_devices PUBLIC velmora_storage)|velmora_storage_devices'
)

fresh() {
  rm -rf "$work/src"
  cp -r "$root/src" "$work/src"
}

failed=0
fresh
if ! out=$(bash "$check" "$work/src" 2>&1); then
  echo "FAIL unchanged_tree: the check fails on the tree as it is:"
  echo "$out"
  failed=1
else
  echo "ok   unchanged_tree"
fi
for row in "${rows[@]}"; do
  IFS='|' read -r name file change expect <<<"$row"
  fresh
  target=$work/src/$file
  if [ ! -f "$target" ]; then
    echo "FAIL $name: $file is not in the tree"
    failed=1
    continue
  fi
  case $change in
    +*) printf '%s\n' "${change#+}" >>"$target" ;;
    -*) grep -v -w -- "${change#-}" "$target" >"$target.new" && mv "$target.new" "$target" ;;
  esac
  if out=$(bash "$check" "$work/src" 2>&1); then
    echo "FAIL $name: the check passed with $file changed ($change)"
    failed=1
  elif ! grep -qF -- "$expect" <<<"$out"; then
    echo "FAIL $name: the check failed without naming $expect:"
    echo "$out"
    failed=1
  else
    echo "ok   $name: $(head -n 1 <<<"$out")"
  fi
done
exit $failed
