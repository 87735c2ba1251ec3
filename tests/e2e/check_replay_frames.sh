#!/usr/bin/env bash
# smile-replay's frame column: the number of the source frame each step worked
# on (0 is the one set-up took), empty for a step with no new frame. A still
# picture gives a new frame every step and never ends; a sequence ends at its
# last frame; a source that stalls (a stream through a FIFO whose writer pauses)
# gives empty steps, and after them its next frame, each frame once.
#   check_replay_frames.sh BUILD_DIR
set -uo pipefail

build="$(cd "$1" && pwd)"
fail() { echo "replay frames: FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
[ -e "$build/demo/000.png" ] || fail "no demo clip in $build/demo"

work="$(mktemp -d)"
writer=""
trap '[ -n "$writer" ] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT

# replay NAME ARGS...: smile-replay's rows (header left out) as NAME.csv.
replay() {
  local name="$1"
  shift
  "$build/smile-replay" "$@" >"$work/$name.full" 2>"$work/$name.err" </dev/null ||
    fail "$name: smile-replay ended with status $?: $(head -c 2000 "$work/$name.err")"
  [ "$(head -n 1 "$work/$name.full" | cut -d, -f1-3)" = "step,frame,width" ] ||
    fail "$name: the header is $(head -n 1 "$work/$name.full")"
  tail -n +2 "$work/$name.full" >"$work/$name.csv"
}
# column NAME N: the Nth column of every row, one line.
column() { cut -d, -f"$2" "$work/$1.csv" | tr '\n' ' '; }

# A still picture with a face: a new frame every step, the face searched on each.
cp "$build/demo/100.png" "$work/me.png"
replay still --source "$work/me.png" --frames 12
[ "$(column still 2)" = "1 2 3 4 5 6 7 8 9 10 11 12 " ] || fail "still: frames $(column still 2)"
[ "$(column still 5)" = "1 1 1 1 1 1 1 1 1 1 1 1 " ] || fail "still: faces $(column still 5)"
echo "replay frames: still picture: frames 1 to 12, one face in each"

# A sequence stops at its last frame: the steps after it have no frame and no
# face search. A sequence of a single file is a still scene: a frame every step.
mkdir "$work/three" "$work/one"
cp "$build/demo/100.png" "$work/three/000.png"
cp "$build/demo/101.png" "$work/three/001.png"
cp "$build/demo/102.png" "$work/three/002.png"
cp "$build/demo/100.png" "$work/one/000.png"
replay three --source "$work/three/%03d.png" --frames 5
[ "$(column three 2)" = "1 2    " ] || fail "sequence of three: frames $(column three 2)"
[ "$(column three 5)" = "1 1    " ] || fail "sequence of three: faces $(column three 5)"
replay one --source "$work/one/%03d.png" --frames 3
[ "$(column one 2)" = "1 2 3 " ] || fail "sequence of one: frames $(column one 2)"
[ "$(column one 5)" = "1 1 1 " ] || fail "sequence of one: faces $(column one 5)"
echo "replay frames: sequence of three: frames 1 2, then empty steps; of one file: a still, frames 1 to 3"

# A stream that stalls: 10 frames, a 4 s pause, 10 more, as a YUV4MPEG2 stream
# through a FIFO, which smile-replay opens once.
mkfifo "$work/stream" || fail "cannot make a FIFO"
# Ten frames made once, so the writer is never slower than the replay but in its pause.
for _ in $(seq 10); do
  printf 'FRAME\n'
  head -c 115200 /dev/zero | tr '\0' '\200'
done >"$work/ten-frames"
(
  printf 'YUV4MPEG2 W320 H240 F30:1 Ip A1:1 C420jpeg\n'
  cat "$work/ten-frames"
  sleep 4
  cat "$work/ten-frames"
) >"$work/stream" 2>/dev/null &
writer=$!
replay stall --source "$work/stream" --paced
frames="$(column stall 2)"
# Every frame once, in order, 1 to 19 (set-up took 0); empty steps only in the
# pause and after the end; no face search on an empty step.
awk -F, '
  $2 != "" { if ($2 != last + 1) { print "frame " $2 " after " last; bad = 1 } last = $2; if (gap) gaps++; gap = 0 }
  $2 == "" { gap = 1; if ($5 != "" || $9 != "") { print "step " $1 " without a frame searched"; bad = 1 } }
  END {
    if (last != 19) { print "last frame " last; bad = 1 }
    if (gaps != 1) { print gaps + 0 " stretches without frames between frames"; bad = 1 }
    exit bad
  }
' "$work/stall.csv" >"$work/stall.why" || fail "stalling stream: $(tr '\n' ' ' <"$work/stall.why"); frames: $frames"
echo "replay frames: stalling stream: frames 1 to 19 once each, empty steps in the pause"
echo "replay frames: ok"
