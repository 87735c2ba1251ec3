#!/usr/bin/env bash
# The real smile-detector on a source that gives no frame: a FIFO that nobody
# writes, whose opening blocks. The window must answer at once all the same: Esc
# and the close button end it within a generous 2 s (it takes well under a
# second), and after 5 s without a frame the source counts as failed. A source
# that comes after it failed is used. On a video whose next frame is 1000 s
# off, Esc and the close button end it within 0.2 s.
#   check_slow_source.sh BUILD_DIR WINDOW_CLOSE WRITE_SLOW_CLIP
# SMILE_TIME_SCALE=N stretches every bound N times, for a build that a sanitizer
# slows (the ThreadSanitizer pass: its exit alone takes about 2 s).
set -uo pipefail
scale="${SMILE_TIME_SCALE:-1}"

build="$(cd "$1" && pwd)"
closer="$2"
slow_clip_writer="$3"
title="instructions: esc = end program"
fail() { echo "slow source: FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/window_waits.sh"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
command -v xdotool >/dev/null || fail "xdotool is not installed (bash tools/setup.sh test installs it)"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/fifo" || fail "cannot make a FIFO"

start() {  # start NAME [SOURCE]: the FIFO unless SOURCE is given
  (cd "$build" && exec ./smile-detector --camera "${2:-$work/fifo}") >"$work/$1.out" 2>"$work/$1.err" </dev/null &
  pid=$!
  wait_for_window "$1"
  wait_for_viewable "$1"
}

# ended_within SECONDS: until $pid ends; sets exit_status, empty when it runs on.
# Sets ended_after to the seconds it took.
ended_within() {
  local deadline started
  deadline=$(awk -v s="$1" -v k="$scale" 'BEGIN { print int(s * k * 20 + 0.5) }')
  started=$(date +%s.%N)
  exit_status=""
  for _ in $(seq "$deadline"); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      exit_status=$?
      pid=""
      ended_after=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
      return 0
    fi
    sleep 0.05
  done
}

# wait_until_idle NAME: until $pid uses less than a tenth of a core over 0.2 s
# (10 s at most): the start-up's work is done.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0; }
wait_until_idle() {
  local before after
  for _ in $(seq $((50 * scale))); do
    before=$(cpu_ticks)
    sleep 0.2
    after=$(cpu_ticks)
    [ $((after - before)) -le 2 ] && return 0
  done
  fail "$1: still busy 10 s after its first frame"
}

press_escape() {
  local window
  window="$(xdotool search --name "$title" | head -n 1)"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key Escape
}

start esc
press_escape
ended_within 2
[ -n "$exit_status" ] || fail "esc: still running $((2 * scale)) s after Esc while the source opens"
[ "$exit_status" -eq 0 ] || fail "esc: status $exit_status"
echo "slow source: esc: ended with status 0 while the source was opening"

start close
"$closer" "$title" || fail "close: could not send the close message"
ended_within 2
[ -n "$exit_status" ] || fail "close: still running $((2 * scale)) s after the close button"
[ "$exit_status" -eq 0 ] || fail "close: status $exit_status"
echo "slow source: close: ended with status 0 while the source was opening"

start gives-up
for _ in $(seq $((100 * scale))); do
  grep -qx "no connection." "$work/gives-up.out" && break
  sleep 0.1
done
grep -qx "no connection." "$work/gives-up.out" || fail "gives-up: no \"no connection.\" $((10 * scale)) s on"
grep -qx "capture: no frame from video source \"$work/fifo\"" "$work/gives-up.err" ||
  fail "gives-up: stderr: $(cat "$work/gives-up.err")"
press_escape
ended_within 2
[ "${exit_status:-1}" -eq 0 ] || fail "gives-up: Esc did not end it with status 0"
echo "slow source: gives-up: failed after 5 s without a frame, Esc still answered"

# A video of one frame every 1000 s: its first frame comes at once, the next
# is never due while the test runs. The window waits for it no longer than a
# frame of a camera, so Esc and the close button end it within 0.2 s more than
# Esc ends the program on the demo clip (the process's own end: about 2 s under
# ThreadSanitizer).
start clip "$build/demo/%03d.png"
wait_for_output clip "320 240 cmos_width and cmos_height"
sleep "$scale"  # past the first frame step, which loads the face models
press_escape
ended_within 10
[ "${exit_status:-1}" -eq 0 ] || fail "clip: Esc did not end it with status 0"
baseline="$ended_after"
"$slow_clip_writer" "$work/slow.avi" || fail "slow video: could not write it"
for how in esc close; do
  start "slow-$how" "$work/slow.avi"
  wait_for_output "slow-$how" "320 240 cmos_width and cmos_height"
  # The first frame step loads the face cascades and the first picture is drawn:
  # Esc is timed once that work is done.
  wait_until_idle "slow-$how"
  if [ "$how" = esc ]; then press_escape; else "$closer" "$title" || fail "slow video: no close message"; fi
  bound=$(awk -v b="$baseline" -v k="$scale" 'BEGIN { print b / k + 0.2 }')
  ended_within "$bound"
  [ -n "$exit_status" ] ||
    fail "slow video: still running $(awk -v b="$bound" -v k="$scale" 'BEGIN { print b * k }') s after $how"
  [ "$exit_status" -eq 0 ] || fail "slow video: $how: status $exit_status"
  echo "slow source: slow video: $how ended it with status 0 in $ended_after s ($baseline s on the demo clip)"
done

# A source that is not there yet: an empty folder whose frames arrive once the
# program has said it failed. It is tried again every 2 s, and its frames are used.
mkdir "$work/late"
(cd "$build" && exec ./smile-detector --camera "$work/late/%03d.png") >"$work/late.out" 2>"$work/late.err" </dev/null &
pid=$!
wait_for_window late
for _ in $(seq 100); do
  grep -qx "no connection." "$work/late.out" && break
  sleep 0.1
done
grep -qx "no connection." "$work/late.out" || fail "late: no \"no connection.\" for the empty folder"
cp "$build/demo/000.png" "$build/demo/001.png" "$work/late/"
for _ in $(seq 100); do
  grep -q "frames now come" "$work/late.err" && break
  sleep 0.1
done
grep -qx "capture: frames now come from video source \"$work/late/%03d.png\"" "$work/late.err" ||
  fail "late: the frames that came were not used 10 s on: $(cat "$work/late.err")"
grep -qx "320 240 cmos_width and cmos_height" "$work/late.out" || fail "late: no size line: $(cat "$work/late.out")"
# The first frame's face search reads the landmark model inside the frame step
# (half a second, many under ThreadSanitizer on a loaded machine), and Esc is
# handled once that step is done: the bound leaves room for it.
press_escape
ended_within 10
[ "${exit_status:-1}" -eq 0 ] || fail "late: Esc did not end it with status 0"
echo "slow source: late: frames that came after the failure were used, Esc still answered"
echo "slow source: ok"
