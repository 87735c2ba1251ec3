#!/usr/bin/env bash
# The pictures are found from any directory: the working directory first, then
# beside the program, then the installed data directory; and cmake --install puts
# the program and the pictures under a prefix (here a temporary one), the tools
# only as their own component. With SOURCE_DIR, a build of the program alone (as
# `bash tools/setup.sh run` makes) installs and its program finds its pictures too.
#   check_pictures_found.sh BUILD_DIR SCREEN_PROBE [DATA_DIR [SOURCE_DIR]]
# DATA_DIR: the configured data directory; when it holds the pictures (an
# install), the case "found nowhere" cannot be made and is skipped.
set -uo pipefail

build="$(cd "$1" && pwd)"
probe="$2"
data_dir="${3:-}"
source_dir="${4:-}"
tools=(smile-replay accuracy-report detection-report landmark-agreement)
pictures=(neutral_message.bmp smile_message.bmp training_completed.bmp frown.bmp smile.bmp taking_neutral.bmp taking_smile.bmp training_failed.bmp)
title="instructions: esc = end program"
fail() { echo "pictures: FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
[ -e "$build/demo/000.png" ] || fail "no demo clip in $build/demo"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# installs_program NAME BUILD PREFIX: cmake --install BUILD puts the program alone
# in PREFIX/bin and the eight pictures in PREFIX/share/smile-detector.
installs_program() {
  local name="$1" from="$2" to="$3"
  cmake --install "$from" --prefix "$to" >"$work/$name-install.log" 2>&1 ||
    fail "$name: cmake --install: $(tail -3 "$work/$name-install.log")"
  [ "$(ls "$to/bin")" = smile-detector ] || fail "$name: $to/bin holds $(ls "$to/bin" | tr '\n' ' '), not the program alone"
  for picture in "${pictures[@]}"; do
    cmp -s "$from/$picture" "$to/share/smile-detector/$picture" || fail "$name: $picture not installed in share/smile-detector"
  done
  echo "pictures: $name: installed: $(cd "$to" && find . -type f | sort | tr '\n' ' ')"
}

prefix="$work/prefix"
installs_program installed "$build" "$prefix"
cmake --install "$build" --prefix "$prefix" --component tools >"$work/tools-install.log" 2>&1 ||
  fail "cmake --install --component tools: $(tail -3 "$work/tools-install.log")"
for program in "${tools[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "no $program in $prefix/bin after --component tools"
done
ls "$prefix/bin"/*.bmp >/dev/null 2>&1 && fail "pictures installed beside the programs too: the data directory case would not be tested"
echo "pictures: tools: installed as their own component: $(ls "$prefix/bin" | tr '\n' ' ')"

# replay NAME DIR PROGRAM: PROGRAM (a smile-replay) three steps over the demo
# clip, started in DIR; its "Error:" lines go to $work/NAME.errors.
replay() {
  local name="$1" dir="$2" program="$3"
  (cd "$dir" && "$program" --source "$build/demo/%03d.png" --frames 3 >"$work/$name.csv" 2>"$work/$name.err")
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: $program ended with status $status: $(cat "$work/$name.err")"
  [ "$(wc -l <"$work/$name.csv")" -eq 4 ] || fail "$name: not 3 steps: $(cat "$work/$name.csv")"
  grep '^Error: ' "$work/$name.err" >"$work/$name.errors"
}
no_errors() {  # no_errors NAME WHAT
  [ ! -s "$work/$1.errors" ] || fail "$1: $(cat "$work/$1.errors")"
  echo "pictures: $1: $2"
}

mkdir "$work/elsewhere"
replay beside "$work/elsewhere" "$build/smile-replay"
no_errors beside "the build's smile-replay, run from another directory, found the pictures beside it"

replay installed "$work/elsewhere" "$prefix/bin/smile-replay"
no_errors installed "the installed smile-replay, run from another directory, found them in share/smile-detector"

# The working directory comes first: a broken picture there is read (and its
# fault shown), not the good copy beside the program.
mkdir "$work/own"
printf 'GIF89a not a bitmap' >"$work/own/neutral_message.bmp"
replay own "$work/own" "$build/smile-replay"
[ "$(cat "$work/own.errors")" = "Error: Unknown DIB file format." ] ||
  fail "own: the working directory's broken picture was not the one read: $(cat "$work/own.errors")"
grep -qxF "  the file read: $work/own/neutral_message.bmp" "$work/own.err" ||
  fail "own: the line under the error does not name the file read: $(cat "$work/own.err")"
echo "pictures: own: the working directory's picture is read first, and named"

# Found nowhere: a copy of the program alone, with no data directory beside it.
if [ -n "$data_dir" ] && [ -e "$data_dir/neutral_message.bmp" ]; then
  echo "pictures: nowhere: skipped, $data_dir holds the pictures"
else
  mkdir -p "$work/alone/bin"
  cp "$prefix/bin/smile-replay" "$work/alone/bin/"
  replay nowhere "$work/elsewhere" "$work/alone/bin/smile-replay"
  printf 'Error: Failed to open DIB file %s.\n' "${pictures[@]}" >"$work/nowhere.expected"
  cmp -s "$work/nowhere.errors" "$work/nowhere.expected" ||
    fail "nowhere: one line naming each picture expected: $(cat "$work/nowhere.errors")"
  looked="$(grep -cF "  looked in: $work/elsewhere (the working directory), $work/alone/bin, " "$work/nowhere.err")"
  [ "$looked" -eq "${#pictures[@]}" ] ||
    fail "nowhere: a line with the places looked in under each error expected: $(cat "$work/nowhere.err")"
  echo "pictures: nowhere: one line naming each picture, and where it was looked for"
fi

# shows_waiting_picture NAME PROGRAM: PROGRAM, started from another directory with
# a still picture as its camera, shows the first instruction at once and reads
# every picture; it is ended afterwards.
shows_waiting_picture() {
  local name="$1" program="$2"
  (cd "$work/elsewhere" && SMILE_CAMERA="$build/demo/000.png" exec "$program") >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  local opened=""
  for _ in $(seq 100); do
    if xwininfo -name "$title" >/dev/null 2>&1; then opened=1; break; fi
    kill -0 "$pid" 2>/dev/null || fail "$name: smile-detector ended before its window opened: $(cat "$work/$name.err")"
    sleep 0.1
  done
  [ -n "$opened" ] || fail "$name: no window titled \"$title\""
  sleep 1
  local shown distance
  for reading in 1 2 3; do
    read -r shown distance _ < <("$probe" "$build") || fail "screen-probe failed"
    if [ "$shown" != neutral_message.bmp ]; then
      import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" "${TMPDIR:-/tmp}/pictures-found-screen.png"
      fail "$name: reading $reading: the screen shows $shown (distance $distance), not the waiting picture (screenshot: ${TMPDIR:-/tmp}/pictures-found-screen.png)"
    fi
    sleep 0.5
  done
  grep -q '^Error: ' "$work/$name.err" && fail "$name: $(grep '^Error: ' "$work/$name.err")"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  for _ in $(seq 50); do xwininfo -name "$title" >/dev/null 2>&1 || break; sleep 0.1; done
  echo "pictures: $name: the installed smile-detector, from another directory, shows the waiting picture (distance $distance)"
}

shows_waiting_picture program "$prefix/bin/smile-detector"

# The program alone, built in a build folder of its own as the set-up's `run` does
# (the default configure, the smile-detector target only), installs with its pictures.
if [ -n "$source_dir" ]; then
  run_build="$work/run-build"
  cmake -S "$source_dir" -B "$run_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/run-configure.log" 2>&1 ||
    fail "after run: configure: $(tail -3 "$work/run-configure.log")"
  cmake --build "$run_build" -j "${SMILE_JOBS:-$(nproc)}" --target smile-detector >"$work/run-build.log" 2>&1 ||
    fail "after run: build: $(tail -3 "$work/run-build.log")"
  [ ! -e "$run_build/smile-replay" ] || fail "after run: smile-replay was built too: not a build of the program alone"
  installs_program "after run" "$run_build" "$work/run-prefix"
  if cmake --install "$run_build" --prefix "$work/run-prefix" --component tools >"$work/run-tools.log" 2>&1; then
    fail "after run: --component tools installed tools that were never built"
  fi
  grep -q "smile-replay is not built: cmake --build" "$work/run-tools.log" ||
    fail "after run: --component tools does not say the tools are not built: $(tail -3 "$work/run-tools.log")"
  shows_waiting_picture "after run" "$work/run-prefix/bin/smile-detector"
fi
echo "pictures: ok"
