#!/usr/bin/env bash
# Esc and the close button while the capture thread is decoding: a sequence of
# one good picture and 59,999 eight-byte files keeps the thread inside the
# picture reader for seconds. Every run must end with status 0 and nothing on
# standard error (no crash, no sanitizer report), whenever the key comes.
#   check_exit_during_decode.sh BUILD_DIR WINDOW_CLOSE [RUNS]
set -uo pipefail

build="$(cd "$1" && pwd)"
closer="$2"
runs="${3:-8}"
title="instructions: esc = end program"
fail() { echo "exit during decode: FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/window_waits.sh"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
command -v xdotool >/dev/null || fail "xdotool is not installed (bash tools/setup.sh test installs it)"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

frames="$work/frames"
mkdir "$frames"
cp "$build/demo/000.png" "$frames/00000.png" || fail "no demo clip in $build/demo"
for ((i = 1; i < 60000; i++)); do
  printf -v name '%s/%05d.png' "$frames" "$i"
  printf 'notapng!' >"$name"
done

press_escape() {
  local window
  window="$(xdotool search --name "$title" | head -n 1)"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key Escape
}

# The key comes at a different moment each run, 0.3 to 2.3 s after the window
# opened: the thread is then somewhere inside the reader.
for ((run = 1; run <= runs; run++)); do
  name="run$run"
  (cd "$build" && exec ./smile-detector --camera "$frames/%05d.png") >"$work/$name.out" 2>"$work/$name.err" </dev/null &
  pid=$!
  wait_for_window "$name"
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.3 + 2.0 * r / 32767 }')"
  if ((run % 2)); then how=Esc; press_escape; else how="the close button"; "$closer" "$title"; fi
  wait_for_exit
  [ -n "$exit_status" ] || fail "$name: still running 10 s after $how"
  pid=""
  [ "$exit_status" -eq 0 ] || fail "$name: status $exit_status after $how: $(head -c 2000 "$work/$name.err")"
  [ ! -s "$work/$name.err" ] || fail "$name: standard error after $how: $(head -c 2000 "$work/$name.err")"
done
echo "exit during decode: ok, $runs runs ended with status 0"

# Started with standard error closed: the X connection may take descriptor 2.
# Nothing points it elsewhere while pictures decode, so the program runs on
# (3 s of decoding) and Esc still ends it with status 0.
(cd "$build" && exec ./smile-detector --camera "$frames/%05d.png") >"$work/closed.out" 2>&- </dev/null &
pid=$!
wait_for_window closed
sleep 3
kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "closed: ended by itself (status $?) with standard error closed"; }
press_escape
wait_for_exit
[ -n "$exit_status" ] || fail "closed: still running 10 s after Esc"
pid=""
[ "$exit_status" -eq 0 ] || fail "closed: status $exit_status after Esc"
echo "exit during decode: ok with standard error closed too"
