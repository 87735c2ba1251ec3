#!/usr/bin/env bash
# smile-replay on an X server started without -noreset, which resets whenever its
# last client leaves: the connection that checks the display must stay open until
# the window's has connected, or the window may meet the server resetting and be
# refused ("failed to open display"). The window's resource IDs tell: the X
# server gives its Nth client the IDs from N << 21, so a window made while the
# check connection (client 1) is still open belongs to client 2 or later. Ten
# replays in a row must all succeed.
#   check_display_reset.sh BUILD_DIR
set -uo pipefail

build="$(cd "$1" && pwd)"
fail() { echo "display reset: FAIL: $*" >&2; exit 1; }
command -v Xvfb >/dev/null || fail "Xvfb is missing (bash tools/setup.sh test installs it)"
command -v xdotool >/dev/null || fail "xdotool is not installed (bash tools/setup.sh test installs it)"

work="$(mktemp -d)"
xvfb_pid=""
replay_pid=""
trap '[ -n "$replay_pid" ] && kill "$replay_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/number" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/number" ] && break
  sleep 0.1
done
number="$(tr -dc 0-9 <"$work/number")"
[ -n "$number" ] || fail "Xvfb did not start"
export DISPLAY=":$number" LIBGL_ALWAYS_SOFTWARE=1

# A paced replay of 90 steps lasts 3 s: its window is looked up meanwhile. No other
# client may connect before the window has (xdotool's connections take client
# numbers too, and a number freed is given again), so the lookup waits for the
# replay's first row, which comes after its window.
"$build/smile-replay" --source "$build/demo/%03d.png" --frames 90 --paced >"$work/paced.csv" 2>"$work/paced.err" </dev/null &
replay_pid=$!
for _ in $(seq 600); do
  [ "$(wc -l <"$work/paced.csv")" -ge 2 ] && break
  kill -0 "$replay_pid" 2>/dev/null || fail "smile-replay ended before its first row: $(cat "$work/paced.err")"
  sleep 0.05
done
window=""
for _ in $(seq 100); do
  window="$(xdotool search --name '^smile-replay$' 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  kill -0 "$replay_pid" 2>/dev/null || fail "smile-replay ended before its window was seen: $(cat "$work/paced.err")"
  sleep 0.05
done
[ -n "$window" ] || fail "no smile-replay window"
client=$((window >> 21))
[ "$client" -ge 2 ] ||
  fail "the window is client $client's: the check connection had closed before the window connected"
wait "$replay_pid" || fail "paced replay: status $?: $(cat "$work/paced.err")"
replay_pid=""
echo "display reset: the window connected while the check connection was open (client $client)"

for run in $(seq 10); do
  "$build/smile-replay" --source "$build/demo/%03d.png" --frames 2 >/dev/null 2>"$work/run.err" </dev/null ||
    fail "replay $run of 10: $(cat "$work/run.err")"
done
echo "display reset: 10 replays in a row, each with its window"
echo "display reset: ok"
