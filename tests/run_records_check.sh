#!/bin/sh
# usage: run_records_check.sh SOURCE_DIR BUILD_DIR
# `make run` keeps time.txt where the installed game does: the launcher in the build's run
# prefix reaches the game from the player's data folder, and scripts/move-records moves the
# times an older `make run` left in the build folder there once, losing none.
set -eu
source_dir="$1"
build="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The launcher as `make run` starts it, without a display: it links the assets into the data
# folder and the game refuses to start with its one line.
status=0
HOME="$scratch/home" XDG_DATA_HOME= env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  "$build/run/bin/zorvan" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || { cat "$scratch/err"; fail "launcher exit code $status, expected 1"; }
grep -q "^zorvan: cannot open a window" "$scratch/err" || { cat "$scratch/err"; fail "no game"; }
for folder in グラフィック Zorvan音楽; do
  [ -d "$scratch/home/.local/share/zorvan/$folder/" ] || fail "no $folder in the data folder"
done

# One case: what build/time.txt and the data folder's time.txt hold before (- for no file),
# and what the data folder's time.txt and time.txt.build hold after.
check() {
  name="$1" old="$2" new="$3" want="$4" want_side="$5"
  home="$scratch/case/home" data="$scratch/case/home/.local/share/zorvan"
  rm -rf "$scratch/case"
  mkdir -p "$scratch/case/build" "$data"
  [ "$old" = - ] || printf '%b' "$old" >"$scratch/case/build/time.txt"
  [ "$new" = - ] || printf '%b' "$new" >"$data/time.txt"
  for run in first second; do
    HOME="$home" XDG_DATA_HOME= "$source_dir/scripts/move-records" "$scratch/case/build" 2>/dev/null ||
      fail "$name: move-records failed on the $run run"
    [ ! -e "$scratch/case/build/time.txt" ] || fail "$name: build/time.txt is still there"
    for pair in "time.txt:$want" "time.txt.build:$want_side"; do
      file="${pair%%:*}" text="${pair#*:}"
      if [ "$text" = - ]; then
        [ ! -e "$data/$file" ] || fail "$name: unexpected $file"
      else
        printf '%b' "$text" >"$scratch/want"
        cmp -s "$data/$file" "$scratch/want" ||
          fail "$name ($run run): $file holds '$(od -An -c "$data/$file")', expected '$(od -An -c "$scratch/want")'"
      fi
    done
  done
}

check "nothing to move" - '900\n' '900\n' -
check "no records yet" '1500\n1200\n' - '1500\n1200\n' -
check "both: appended after the player's" '1500\n1200\n' '900\n' '900\n1500\n1200\n' -
check "last line breaks missing in both" '1500' '900' '900\n1500\n' -
check "empty build file" '' '900\n' '900\n' -
check "hand-written but readable" ' +12 0034\r\n\n' '900\n' '900\n +12 0034\r\n\n' -
check "more than times, no records yet" '1500\nhello\n' - '1500\nhello\n' -
check "more than times beside records" '1500\nhello\n' '900\n' '900\n' '1500\nhello\n'

# XDG_DATA_HOME moves the data folder.
mkdir -p "$scratch/xdg-build"
printf '700\n' >"$scratch/xdg-build/time.txt"
HOME="$scratch/nohome" XDG_DATA_HOME="$scratch/xdg" "$source_dir/scripts/move-records" "$scratch/xdg-build" 2>/dev/null
[ "$(cat "$scratch/xdg/zorvan/time.txt")" = 700 ] || fail "XDG_DATA_HOME is not followed"
[ ! -e "$scratch/nohome" ] || fail "HOME used despite XDG_DATA_HOME"

# A relative XDG_DATA_HOME names no folder: both scripts take HOME's, as the tools do.
mkdir -p "$scratch/rel-build" "$scratch/rel-cwd"
printf '800\n' >"$scratch/rel-build/time.txt"
(cd "$scratch/rel-cwd" && HOME="$scratch/relhome" XDG_DATA_HOME=relative \
  "$source_dir/scripts/move-records" "$scratch/rel-build" 2>/dev/null)
[ "$(cat "$scratch/relhome/.local/share/zorvan/time.txt")" = 800 ] ||
  fail "move-records follows a relative XDG_DATA_HOME"
(cd "$scratch/rel-cwd" && HOME="$scratch/relhome" XDG_DATA_HOME=relative \
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$build/run/bin/zorvan" 2>/dev/null) || true
[ -d "$scratch/relhome/.local/share/zorvan/グラフィック/" ] ||
  fail "the launcher does not take HOME's folder beside a relative XDG_DATA_HOME"
[ ! -e "$scratch/rel-cwd/relative" ] || fail "a relative XDG_DATA_HOME was followed"
echo "run records check passed"
