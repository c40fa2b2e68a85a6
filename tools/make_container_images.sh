#!/usr/bin/env bash
# Puts one raw card image into the containers people bring it in, for the container tests
# (run at test time; nothing here is committed):
#
#   make_container_images.sh RAW OUT
#
#   OUT/card.E01             EWF (EnCase 6), deflate, one segment          (ewfacquire)
#   OUT/segments/card.E01..  EWF, no compression, 1 MiB segments           (ewfacquire)
#   OUT/card.vhd             dynamic VHD of exactly the raw size           (qemu-img, vpc)
#   OUT/card-fixed.vhd       fixed VHD: the raw disk and a footer          (qemu-img, vpc)
#   OUT/card.vhdx            dynamic VHDX                                  (qemu-img)
#   OUT/card.vmdk            monolithic sparse VMDK                        (qemu-img)
#   OUT/card-flat.vmdk       a descriptor file with its flat extent        (qemu-img)
#   OUT/card.qcow2           QCOW2                                         (qemu-img)
#   OUT/split/card.000..     16 MiB pieces, numbered                       (split -d -a 3)
#   OUT/letters/card.aa..    16 MiB pieces, lettered                       (split)
#
# Needs: ewf-tools, qemu-utils, coreutils.
set -euo pipefail
raw=$1
out=$2
mkdir -p "$out/segments" "$out/split" "$out/letters"
ewfacquire -u -q -t "$out/card" -c deflate:fast -f encase6 "$raw" >/dev/null
ewfacquire -u -q -t "$out/segments/card" -c none -f encase6 -S 1MiB "$raw" >/dev/null
qemu-img convert -q -f raw -O vpc -o subformat=dynamic,force_size=on "$raw" "$out/card.vhd"
qemu-img convert -q -f raw -O vpc -o subformat=fixed,force_size=on "$raw" "$out/card-fixed.vhd"
qemu-img convert -q -f raw -O vhdx "$raw" "$out/card.vhdx"
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicSparse "$raw" "$out/card.vmdk"
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicFlat "$raw" "$out/card-flat.vmdk"
qemu-img convert -q -f raw -O qcow2 "$raw" "$out/card.qcow2"
split -b 16M -d -a 3 "$raw" "$out/split/card."
split -b 16M "$raw" "$out/letters/card."
