#!/usr/bin/env bash
# The real smile-detector's window destroyed from outside, not by the close
# button: another X client destroys it (XDestroyWindow), or cuts the program's
# connection to the X server (XKillClient, as `xdotool windowkill` does). Each
# time the process must end by itself with status 0 and add nothing to the
# console. The demo clip keeps the program busy (faces found, redraws); the case
# with no camera idles. While the program runs, "no connection." must already
# be in its output file (flushed when printed, not at exit).
#   check_window_destroyed.sh BUILD_DIR WINDOW_CLOSE
set -uo pipefail

build="$(cd "$1" && pwd)"
closer="$2"
title="instructions: esc = end program"
fail() { echo "destroyed: FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/window_waits.sh"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
[ -e "$build/demo/000.png" ] || fail "no demo clip in $build/demo"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# run_case NAME CAMERA HOW EXPECTED_OUT EXPECTED_ERR
run_case() {
  local name="$1" camera="$2" how="$3" expected_out="$4" expected_err="$5"
  (cd "$build" && SMILE_CAMERA="$camera" exec ./smile-detector) >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  wait_for_window "$name"
  wait_for_viewable "$name"
  # The line is flushed when printed, while the program runs on.
  wait_for_output "$name" "$expected_out"
  "$closer" "$how" "$title" || fail "$name: could not $how the window"
  local started=$SECONDS
  wait_for_exit
  local status="$exit_status"
  [ -n "$status" ] || fail "$name: still running 10 s after $how ($(ps -o pcpu= -p "$pid")% CPU)"
  pid=""
  [ "$status" -eq 0 ] || fail "$name: ended with status $status after $how: $(cat "$work/$name.err")"
  [ "$(cat "$work/$name.out")" = "$expected_out" ] || fail "$name: standard output: $(cat "$work/$name.out")"
  [ "$(cat "$work/$name.err")" = "$expected_err" ] || fail "$name: standard error: $(cat "$work/$name.err")"
  echo "destroyed: $name: $how, ended with status 0 within $((SECONDS - started + 1)) s"
}

size_line="320 240 cmos_width and cmos_height"
run_case "clip-destroyed" "$build/demo/%03d.png" --destroy "$size_line" ""
run_case "clip-killed" "$build/demo/%03d.png" --kill-client "$size_line" ""
run_case "no-camera-destroyed" "$work/no-camera" --destroy "no connection." \
  "capture: cannot open video source \"$work/no-camera\""
run_case "no-camera-killed" "$work/no-camera" --kill-client "no connection." \
  "capture: cannot open video source \"$work/no-camera\""
echo "destroyed: ok"
