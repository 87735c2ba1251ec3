#!/usr/bin/env bash
# The real smile-detector with bad inputs around it: no usable camera, and then
# none of its five pictures (a copy of the program alone in a directory, run from
# an empty one, so no picture is found anywhere). Each time the window must open
# and the main loop run on, and the window manager's close button
# (WM_DELETE_WINDOW) must end the process with status 0.
#   check_close_button.sh BUILD_DIR WINDOW_CLOSE [DATA_DIR]
# DATA_DIR: the configured data directory; when it holds the pictures (an
# install), the no-pictures case cannot be made and is skipped.
set -uo pipefail

build="$(cd "$1" && pwd)"
closer="$2"
data_dir="${3:-}"
title="instructions: esc = end program"
fail() { echo "close: FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/window_waits.sh"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# run_case NAME DIR [PROGRAM]: starts the program in DIR, closes its window, checks the status.
run_case() {
  local name="$1" dir="$2" program="${3:-$build/smile-detector}"
  (cd "$dir" && SMILE_CAMERA="$work/no-camera" exec "$program") >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  wait_for_window "$name"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "$name: the main loop did not run on"
  "$closer" "$title" || fail "$name: could not send the close message"
  wait_for_exit
  local status="$exit_status"
  [ -n "$status" ] || fail "$name: still running 10 s after the close button"
  pid=""
  [ "$status" -eq 0 ] || fail "$name: ended with status $status after the close button"
  grep -qx "no connection." "$work/$name.out" || fail "$name: no \"no connection.\" line: $(cat "$work/$name.out")"
  grep -q "\"$work/no-camera\"" "$work/$name.err" || fail "$name: stderr does not name the source"
  echo "close: $name: window opened, ran on, closed with status 0"
}

run_case "no-camera" "$build"
if [ -n "$data_dir" ] && [ -e "$data_dir/neutral_message.bmp" ]; then
  echo "close: no-pictures: skipped, $data_dir holds the pictures"
else
  mkdir "$work/empty" "$work/alone"
  cp "$build/smile-detector" "$work/alone/"
  run_case "no-pictures" "$work/empty" "$work/alone/smile-detector"
  errors=$(grep -c '^Error: Failed to open DIB file [a-z_]*\.bmp\.$' "$work/no-pictures.err")
  [ "$errors" -eq 8 ] || fail "no-pictures: $errors error lines, 8 expected (one a picture): $(cat "$work/no-pictures.err")"
fi
echo "close: ok"
