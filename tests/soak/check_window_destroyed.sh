#!/usr/bin/env bash
# The real smile-detector's window destroyed from outside, not by the close
# button: another X client destroys it (XDestroyWindow), or cuts the program's
# connection to the X server (XKillClient, as `xdotool windowkill` does). Each
# time the process must end by itself with status 0 and add nothing to the
# console. The demo clip keeps the program busy (faces found, redraws); the case
# with no camera idles. While the program runs, "no connection." must already
# be in its output file (flushed when printed, not at exit).
# With --start-up, the window's end comes while the program is still starting
# instead, TRIES times each way (see start_up_try).
#   check_window_destroyed.sh BUILD_DIR WINDOW_CLOSE [--start-up TRIES]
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
  # The line is flushed when printed, while the program runs on; so are the
  # lines on standard error, all printed before the main loop.
  wait_for_output "$name" "$expected_out"
  for _ in $(seq 100); do
    [ "$(cat "$work/$name.err")" = "$expected_err" ] && break
    sleep 0.05
  done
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

# start_up_try NAME HOW [MICROSECONDS]: the program on the demo clip, its window
# ended while it starts. HOW is "titled" (its connection cut as soon as its title
# is there, as `xdotool windowkill` does when it polls for the window), or
# --kill-client or --destroy MICROSECONDS after the root window reports the
# window's creation, before GLUT has made its GL context current. The process
# must end by itself with status 0, without a line on standard error; standard
# output holds the size line or nothing, depending on how far it got.
start_up_try() {
  local name="$1" how="$2" microseconds="${3:-}" watcher=""
  if [ "$how" != titled ]; then
    "$closer" --first-created "$how" "$microseconds" >"$work/$name.watch" &
    watcher=$!
    for _ in $(seq $((200 * ${SMILE_TIME_SCALE:-1}))); do
      grep -qx watching "$work/$name.watch" && break
      sleep 0.05
    done
    grep -qx watching "$work/$name.watch" || fail "$name: window-close does not watch the display"
  fi
  (cd "$build" && exec ./smile-detector --camera "$build/demo/%03d.png") >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  local deadline=$((SECONDS + 10 * ${SMILE_TIME_SCALE:-1}))
  if [ -n "$watcher" ]; then
    while kill -0 "$watcher" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.01; done
    kill -0 "$watcher" 2>/dev/null && { kill "$watcher"; fail "$name: no window created within 10 s"; }
    wait "$watcher" || fail "$name: window-close could not $how the window"
  else
    until "$closer" --kill-client "$title" 2>/dev/null; do
      kill -0 "$pid" 2>/dev/null || fail "$name: ended before its window opened: $(cat "$work/$name.err")"
      [ $SECONDS -lt $deadline ] || fail "$name: no window titled \"$title\""
    done
  fi
  wait_for_exit
  local status="$exit_status"
  [ -n "$status" ] || fail "$name: still running 10 s after its window's end, a hang ($(ps -o pcpu= -p "$pid")% CPU)"
  pid=""
  [ "$status" -eq 0 ] || fail "$name: ended with status $status: $(head -c 2000 "$work/$name.err")"
  [ ! -s "$work/$name.err" ] || fail "$name: standard error: $(head -c 2000 "$work/$name.err")"
  local out
  out="$(cat "$work/$name.out")"
  [ -z "$out" ] || [ "$out" = "$size_line" ] || fail "$name: standard output: $out"
}

if [ "${3:-}" = --start-up ]; then
  tries="${4:?the number of tries after --start-up}"
  # The moments after the creation: at once (the context is made in the next
  # milliseconds), and on through the window's mapping and full screen.
  delays=(0 250 500 1000 2000 4000 8000 16000)
  for ((try = 1; try <= tries; try++)); do
    delay=${delays[$(((try - 1) % ${#delays[@]}))]}
    start_up_try "titled-$try" titled
    start_up_try "created-killed-$try" --kill-client "$delay"
    start_up_try "created-destroyed-$try" --destroy "$delay"
  done
  echo "destroyed: start-up: $tries tries each way (killed when titled, killed and destroyed 0-16 ms after creation), status 0"
  exit 0
fi

run_case "clip-destroyed" "$build/demo/%03d.png" --destroy "$size_line" ""
run_case "clip-killed" "$build/demo/%03d.png" --kill-client "$size_line" ""
no_camera_err="capture: cannot open video source \"$work/no-camera\"
smile-detector: no camera? the demo clip plays as one: $build/smile-detector --camera '$build/demo/%03d.png'"
run_case "no-camera-destroyed" "$work/no-camera" --destroy "no connection." "$no_camera_err"
run_case "no-camera-killed" "$work/no-camera" --kill-client "no connection." "$no_camera_err"
echo "destroyed: ok"
