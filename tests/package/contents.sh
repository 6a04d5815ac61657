#!/bin/sh
# usage: contents.sh DEB BUILD_DIR VERSION
# The package holds every piece of the game in its place and nothing else, and its
# dependencies are the ones dpkg-shlibdeps found in the binary, with the font beside them.
set -eu
deb="$1" build="$2" version="$3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

{
  echo "-rwxr-xr-x ./usr/games/zorvan"
  echo "-rwxr-xr-x ./usr/libexec/zorvan/zorvan"
  echo "-rwxr-xr-x ./usr/bin/zorvan-replay"
  echo "-rwxr-xr-x ./usr/bin/zorvan-board"
  for page in applications/zorvan.desktop metainfo/org.zorvan.zorvan.metainfo.xml \
              man/man6/zorvan.6.gz man/man1/zorvan-replay.1.gz man/man1/zorvan-board.1.gz \
              doc/zorvan/copyright \
              doc/zorvan/changelog.gz; do
    echo "-rw-r--r-- ./usr/share/$page"
  done
  (cd "$build" && find グラフィック Zorvan音楽 -type f) | sed 's|^|-rw-r--r-- ./usr/share/zorvan/|'
  (cd "$build/icons" && find hicolor -type f) | sed 's|^|-rw-r--r-- ./usr/share/icons/|'
} | LC_ALL=C sort >"$scratch/want"
[ "$(grep -c '/icons/hicolor/.*/apps/zorvan.png' "$scratch/want")" -eq 7 ] || fail "icons not built"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | LC_ALL=C sort >"$scratch/have"
diff "$scratch/want" "$scratch/have" || fail "the package's files differ from the above (< missing, > extra)"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zorvan ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
depends=$(field Depends)
for dependency in libc6 libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libsdl2-ttf-2.0-0 \
                  fonts-dejavu-core; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$dependency\( (.*)\)\?$" ||
    fail "Depends lacks $dependency: $depends"
done
echo "package contents check passed: $(wc -l <"$scratch/have") files; Depends: $depends"
