#!/bin/sh
# usage: lint.sh DEB
# Debian's checkers pass on the package: lintian finds no error (its warnings and notes are
# printed, to be read), and the desktop entry and AppStream file it installs validate.
set -eu
deb="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/zorvan.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.zorvan.zorvan.metainfo.xml"
status=0
lintian --fail-on error --display-info --pedantic "$deb" >"$root/lintian.txt" 2>&1 || status=$?
echo "lintian:"
grep -v "^running with root privileges" "$root/lintian.txt" || true
[ "$status" -eq 0 ] || { echo "FAIL: lintian exit code $status"; exit 1; }
echo "package lint passed"
