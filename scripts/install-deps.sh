#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, skipping those
# already present. Runs apt-get without prompts; uses sudo when not root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config lld
  # libraries: command line, JSON, tests, benchmarks (see README)
  libcli11-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  libboost-regex-dev zlib1g-dev libdeflate-dev libminizip-dev libssl-dev libbz2-dev liblzma-dev
  libjpeg62-turbo-dev
  # the wizard's video stills (see README)
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # image containers: evidence files and virtual disks (see README)
  libewf-dev libvhdi-dev libvmdk-dev libqcow-dev
  # fuzzing (libFuzzer comes with clang)
  clang libclang-rt-14-dev clang-format clang-tidy
  # tools the tests and benchmarks run: image and file-system tools, and the peers the
  # benchmarks compare against (PhotoRec from testdisk, tsk_recover from sleuthkit)
  mtools dosfstools fdisk gdisk e2fsprogs util-linux ntfs-3g exfatprogs exfat-fuse fusefat testdisk sleuthkit
  # the hostile carving images made at test time: real compressors and ImageMagick
  bzip2 xz-utils zip imagemagick
  # the container tests convert a test card into E01 and virtual-disk images
  ewf-tools qemu-utils
  # the independent reader of the dynamic-disk test images
  ldmtool
  # the long-clip carving test has ffmpeg mux a clip larger than the carving size limit; the
  # decoder check opens carved files with their formats' decoders (libheif, libavif, libwebp, libjxl,
  # flac, sqlite3, ffprobe, libraw's raw-identify and unprocessed_raw)
  ffmpeg libheif-examples libavif-bin webp libjxl-tools flac sqlite3 libraw-bin
  # the failing-card tests serve an image through FUSE with chosen sectors unreadable
  python3 python3-fusepy fuse3
  # the rescue-image tests read velmora's ddrescue maps with ddrescuelog
  gddrescue
  # the desktop wizard (Qt 6 Widgets) and the X server its end-to-end test runs under; xprop
  # reads the window title as the window manager gets it
  qt6-base-dev xvfb xauth x11-utils
  # Qt's own texts (standard buttons, file dialogs) in the wizard's languages; a CJK font for
  # the Chinese and Japanese screens; xdotool types keys into the keyboard-only run
  qt6-translations-l10n fonts-noto-cjk xdotool
  # the installation check: validators of the desktop entry, metainfo and polkit action (whose
  # DTD comes with polkitd)
  desktop-file-utils appstream libxml2-utils polkitd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
