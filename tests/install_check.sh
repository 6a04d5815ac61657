#!/bin/sh
# Installs the build into a scratch prefix and starts the launcher without a display: it
# must link the asset folders into the player's data folder and reach the game, which
# then refuses to start with its one-line reason.
set -eu
build="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
status=0
HOME="$scratch/home" XDG_DATA_HOME= env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  "$scratch/prefix/bin/zorvan" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || { echo "launcher exit code $status, expected 1"; cat "$scratch/err"; exit 1; }
grep -q "^zorvan: cannot open a window" "$scratch/err" || { cat "$scratch/err"; exit 1; }
for folder in グラフィック Zorvan音楽; do
  [ -e "$scratch/home/.local/share/zorvan/$folder/" ] || { echo "no $folder in the data folder"; exit 1; }
done
for piece in share/applications/zorvan.desktop share/metainfo/org.zorvan.zorvan.metainfo.xml \
             share/man/man6/zorvan.6.gz share/man/man1/zorvan-replay.1.gz share/man/man1/zorvan-board.1.gz \
             share/icons/hicolor/48x48/apps/zorvan.png; do
  [ -f "$scratch/prefix/$piece" ] || { echo "no $piece"; exit 1; }
done
"$scratch/prefix/bin/zorvan-replay" help | grep -q "^usage: zorvan-replay" ||
  { echo "zorvan-replay does not run from the prefix"; exit 1; }
"$scratch/prefix/bin/zorvan-board" --help | grep -q -- "--submit-rate" ||
  { echo "zorvan-board does not run from the prefix"; exit 1; }
# The Debian package's own launcher and papers come only with the package.
for piece in games doc; do
  [ ! -e "$scratch/prefix/$piece" ] && [ ! -e "$scratch/prefix/share/$piece" ] ||
    { echo "$piece installed outside the package"; exit 1; }
done
echo "install check passed"
