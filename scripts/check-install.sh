#!/usr/bin/env bash
# check-install.sh [BUILD_DIR]: what `cmake --install` puts in place, checked in a temporary
# prefix (the desktop entry and the AppStream metainfo through their validators, the polkit
# action against polkit's DTD, the man page through man), then the Debian package CPack makes
# from the same tree: installed with dpkg, `velmora --version`, removed again. BUILD_DIR
# (default build, the release tree) must be built already; nothing is compiled here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
app=org.velmora.CardRecovery
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "check-install: $*" >&2; exit 1; }

echo "-- cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/velmora bin/velmora-gui share/man/man1/velmora.1 "share/applications/$app.desktop" \
  "share/metainfo/$app.metainfo.xml" "share/polkit-1/actions/$app.policy" \
  "share/icons/hicolor/scalable/apps/$app.svg" "share/icons/hicolor/48x48/apps/$app.png" \
  "share/icons/hicolor/256x256/apps/$app.png"; do
  [ -s "$work/prefix/$f" ] || fail "missing $f"
done
desktop-file-validate "$work/prefix/share/applications/$app.desktop"
appstreamcli validate --no-net "$work/prefix/share/metainfo/$app.metainfo.xml"
policy="$work/prefix/share/polkit-1/actions/$app.policy"
xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$policy"
grep -q ">$work/prefix/bin/velmora-gui<" "$policy" || fail "the polkit action does not name the installed velmora-gui"
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$work/prefix/share/man/man1/velmora.1" 2>&1 >/dev/null | grep . && fail "man page warnings"
fi

echo "-- Debian package"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/velmora_*.deb)
dpkg-deb --contents "$deb" | grep -q "./usr/share/polkit-1/actions/$app.policy" || fail "no polkit action in $deb"
# dpkg takes one lock for the machine; wait for an installation that holds it.
dpkg_locked() { $sudo "$@" 2>"$work/dpkg.err" && return 1; grep -q "lock" "$work/dpkg.err" || { cat "$work/dpkg.err" >&2; exit 1; }; }
for _ in $(seq 120); do dpkg_locked dpkg -i "$deb" || break; sleep 5; done
/usr/bin/velmora --version | grep -qx "velmora [0-9.]*" || fail "velmora --version after dpkg -i"
grep -q ">/usr/bin/velmora-gui<" "/usr/share/polkit-1/actions/$app.policy" || fail "installed action path"
# pkaction asks the polkit daemon; where none runs, the DTD check above stands.
if pkaction --action-id "$app.read-devices" --verbose >"$work/pkaction" 2>/dev/null; then
  grep -q "implicit active: *auth_admin_keep" "$work/pkaction" || fail "pkaction: $(cat "$work/pkaction")"
  echo "pkaction knows $app.read-devices"
fi
for _ in $(seq 120); do dpkg_locked dpkg -r velmora || break; sleep 5; done
[ ! -e /usr/bin/velmora ] && [ ! -e "/usr/share/polkit-1/actions/$app.policy" ] || fail "dpkg -r left files behind"
echo "check-install: ok"
