#!/usr/bin/env bash
# The real programs over the demo clip, in whatever build they come from (the
# sanitizer pass runs this too): smile-replay trains and classifies with keys and
# must write every CSV row and end with status 0; smile-detector plays the clip
# and must end with status 0 on Esc. Nothing beyond their own console lines may
# reach standard error: no sanitizer report, no library's messages. The same
# training runs once more over the clip as an H.264 video (FFmpeg's decoder
# threads beside the capture thread and the main loop).
#   replay_demo.sh BUILD_DIR FRAMES_TO_VIDEO
set -uo pipefail

build="$(cd "$1" && pwd)"
frames_to_video="$2"
title="instructions: esc = end program"
fail() { echo "replay demo: FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
[ -e "$build/demo/000.png" ] || fail "no demo clip in $build/demo"
command -v xdotool >/dev/null || fail "xdotool is not installed (bash tools/setup.sh test installs it)"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# only_lines FILE PATTERN: every line of FILE matches the extended PATTERN.
only_lines() {
  local stray
  stray="$(grep -Ev "$2" "$1" | head -n 5)"
  [ -z "$stray" ] || fail "unexpected lines in $(basename "$1"): $stray"
}

# smile-replay: neutral from step 5, smile from step 300 (the clip's smile block
# starts at 8.33 s), recognition from 400; the last row is the last step.
steps=420
"$build/smile-replay" --source "$build/demo/%03d.png" --frames "$steps" --keys 5:space,300:space,400:space \
  >"$work/replay.csv" 2>"$work/replay.err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "smile-replay ended with status $status: $(head -c 2000 "$work/replay.err")"
rows=$(($(wc -l <"$work/replay.csv") - 1))
[ "$rows" -eq "$steps" ] || fail "smile-replay wrote $rows rows for $steps steps"
last="$(tail -n 1 "$work/replay.csv")"
[ "${last%%,*}" -eq $((steps - 1)) ] || fail "the last row is not step $((steps - 1)): $last"
awk -F, 'NR > 1 && $10 >= 3 && ($15 == "smile.bmp" || $15 == "frown.bmp") { n++ } END { exit !(n > 0) }' \
  "$work/replay.csv" || fail "no verdict after training"
only_lines "$work/replay.err" '^(320 240 cmos_width and cmos_height|smile-replay: [0-9]+ steps, .*)$'
echo "replay demo: smile-replay: $rows rows, status 0, nothing else on stderr"

# The same replay over the clip as an H.264 video (set-up's frame and one a
# step): the same rows, a frame each.
"$frames_to_video" "$build/demo/%03d.png" "$((steps + 1))" "$work/demo.mp4" 2>"$work/video.err" ||
  fail "could not write the H.264 clip: $(head -c 500 "$work/video.err")"
"$build/smile-replay" --source "$work/demo.mp4" --frames "$steps" --keys 5:space,300:space,400:space \
  >"$work/video.csv" 2>"$work/video-replay.err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "smile-replay on the H.264 clip ended with status $status: $(head -c 2000 "$work/video-replay.err")"
[ "$(($(wc -l <"$work/video.csv") - 1))" -eq "$steps" ] || fail "smile-replay on the H.264 clip: not $steps rows"
[ "$(awk -F, 'NR > 1 && $2 != "" { n++ } END { print n }' "$work/video.csv")" -eq "$steps" ] ||
  fail "smile-replay on the H.264 clip: a step without a frame"
awk -F, 'NR > 1 && $10 >= 3 && ($15 == "smile.bmp" || $15 == "frown.bmp") { n++ } END { exit !(n > 0) }' \
  "$work/video.csv" || fail "H.264 clip: no verdict after training"
only_lines "$work/video-replay.err" '^(320 240 cmos_width and cmos_height|smile-replay: [0-9]+ steps, .*)$'
echo "replay demo: smile-replay on the H.264 clip: $steps rows, a frame each, nothing else on stderr"

# Press patterns through smile-replay (a tap per entry, 30 steps a second): the
# phase and the counts after 120 steps, and after step 59, for each.
# pattern | keys | phase,neutral_count,smile_count at step 59 | the same at step 119
while IFS='|' read -r what keys at59 at119; do
  "$build/smile-replay" --source "$build/demo/%03d.png" --frames 120 --keys "$keys" \
    >"$work/pattern.csv" 2>"$work/pattern.err" </dev/null || fail "press pattern $what: smile-replay failed"
  got59="$(awk -F, '$1 == 59 { print $10 "," $11 "," $13 }' "$work/pattern.csv")"
  got119="$(awk -F, '$1 == 119 { print $10 "," $11 "," $13 }' "$work/pattern.csv")"
  [ "$got59" = "$at59" ] && [ "$got119" = "$at119" ] ||
    fail "press pattern $what ($keys): $got59 and $got119, $at59 and $at119 expected"
  echo "replay demo: press pattern $what: $got119"
done <<'PATTERNS'
one press|5:space|1,20,0|1,20,0
two in the same step|5:space,5:space|1,20,0|1,20,0
double tap, 0.1 s apart, then a press 1.7 s later|5:space,8:space,60:space|1,20,0|2,20,20
ten quick, 0.1 s apart|5:space,8:space,11:space,14:space,17:space,20:space,23:space,26:space,29:space,32:space|1,20,0|1,20,0
two, 14 steps apart|5:space,19:space|1,20,0|1,20,0
two, 15 steps (0.5 s) apart|5:space,20:space|2,15,20|2,15,20
two deliberate, a second apart|5:space,35:space|2,20,20|2,20,20
three deliberate, a second apart|5:space,35:space,65:space|2,20,20|3,20,20
PATTERNS

# A training wrecked by an early second press (the smile frames then come from the
# clip's neutral face): recognition starts with one line saying so, naming r, and
# the training-failed picture in place of the verdicts; a fourth press goes on
# with the verdicts, and r starts over. The well-trained replay above said nothing.
# what | keys | the training's frames
while IFS='|' read -r what keys frames; do
  "$build/smile-replay" --source "$build/demo/%03d.png" --frames 200 --keys "$keys,140:space,170:r" \
    >"$work/early.csv" 2>"$work/early.err" </dev/null || fail "$what: smile-replay failed"
  only_lines "$work/early.err" '^(320 240 cmos_width and cmos_height|smile-replay: [0-9]+ steps, .*|training: .*)$'
  [ "$(grep -c '^training: ' "$work/early.err")" -eq 1 ] || fail "$what: not one training line: $(cat "$work/early.err")"
  grep -q "^training: this training cannot tell a smile: [0-9]* of its $frames frames .*Press r to train again" \
    "$work/early.err" || fail "$what: $(cat "$work/early.err")"
  # Columns: 1 step, 10 phase, 11 neutral count, 13 smile count, 15 picture.
  awk -F, 'NR == 1 { next }
    $1 > 111 && $1 < 140 && $15 != "training_failed.bmp" { bad = $0 }
    $1 > 141 && $1 < 170 && $15 != "smile.bmp" && $15 != "frown.bmp" { bad = $0 }
    $1 == 169 && $15 != "" { verdicts = 1 }
    $1 >= 171 && ($10 != 0 || $11 != 0 || $13 != 0 || $15 != "neutral_message.bmp") { bad = $0 }
    END { if (bad != "" || !verdicts) { print bad; exit 1 } }' "$work/early.csv" ||
    fail "$what: not the failed picture, then verdicts after a fourth press, then the first picture after r"
  echo "replay demo: $what: $(grep -o '[0-9]* of its [0-9]* frames' "$work/early.err")"
done <<'EARLY'
second press 0.8 s after the first|5:space,29:space,110:space|40
second press while the neutral frames are taken|5:space,22:space,110:space|37
EARLY

# Esc ends the process inside the key handler: the rows up to it are written.
"$build/smile-replay" --source "$build/demo/%03d.png" --keys 0:space,30:esc \
  >"$work/esc.csv" 2>"$work/esc.err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "smile-replay ended with status $status on Esc: $(head -c 2000 "$work/esc.err")"
[ "$(tail -n 1 "$work/esc.csv" | cut -d, -f1)" = 29 ] || fail "rows before Esc lost: $(tail -n 1 "$work/esc.csv")"
echo "replay demo: smile-replay: Esc at step 30 leaves 30 rows, status 0"

(cd "$build" && exec ./smile-detector --camera "$build/demo/%03d.png") >"$work/run.out" 2>"$work/run.err" </dev/null &
pid=$!
window=""
for _ in $(seq 300); do
  window="$(xdotool search --name "$title" 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "smile-detector ended early: $(head -c 2000 "$work/run.err")"
  sleep 0.1
done
[ -n "$window" ] || fail "no smile-detector window"
sleep 4
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key space
sleep 1
xdotool key Escape
status=""
for _ in $(seq 300); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; status=$?; break; fi
  sleep 0.1
done
pid=""
[ -n "$status" ] || fail "smile-detector still runs 30 s after Esc"
[ "$status" -eq 0 ] || fail "smile-detector ended with status $status: $(head -c 2000 "$work/run.err")"
only_lines "$work/run.out" '^320 240 cmos_width and cmos_height$'
[ -s "$work/run.err" ] && fail "smile-detector's stderr: $(head -c 2000 "$work/run.err")"
echo "replay demo: smile-detector: played the clip, Esc, status 0, nothing on stderr"
echo "replay demo: ok"
