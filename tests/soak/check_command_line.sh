#!/usr/bin/env bash
# The real smile-detector's and smile-replay's command lines: help, version and
# bad arguments answer without a display; --camera wins over SMILE_CAMERA; GLUT's
# X options (-display, -geometry) still reach GLUT.
#   check_command_line.sh BUILD_DIR WINDOW_CLOSE
set -uo pipefail

build="$(cd "$1" && pwd)"
closer="$2"
title="instructions: esc = end program"
fail() { echo "command line: FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/window_waits.sh"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
display="$DISPLAY"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# answer NAME STATUS OUT_PATTERN ERR_PATTERN PROGRAM ARGS...: runs with no display;
# an empty pattern asks for an empty stream.
answer() {
  local name="$1" want="$2" out_pattern="$3" err_pattern="$4"
  shift 4
  env -u DISPLAY "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq "$want" ] || fail "$name: status $status, $want expected: $(cat "$work/err")"
  if [ -z "$out_pattern" ]; then
    [ ! -s "$work/out" ] || fail "$name: standard output not empty: $(cat "$work/out")"
  else
    grep -q -- "$out_pattern" "$work/out" || fail "$name: no \"$out_pattern\" on standard output: $(cat "$work/out")"
  fi
  if [ -z "$err_pattern" ]; then
    [ ! -s "$work/err" ] || fail "$name: standard error not empty: $(cat "$work/err")"
  else
    grep -q -- "$err_pattern" "$work/err" || fail "$name: no \"$err_pattern\" on standard error: $(cat "$work/err")"
  fi
  echo "command line: $name: status $status"
}

sd="$build/smile-detector"
answer "--help" 0 "^usage: smile-detector" "" "$sd" --help
grep -q "Esc" "$work/out" && grep -q "SMILE_CAMERA" "$work/out" && grep -q -- "--camera SOURCE" "$work/out" ||
  fail "--help does not tell the keys and the camera: $(cat "$work/out")"
answer "-h" 0 "^usage: smile-detector" "" "$sd" -h
answer "--version" 0 "^smile-detector [0-9]" "" "$sd" --version
[ "$(wc -l <"$work/out")" -eq 1 ] || fail "--version: more than one line: $(cat "$work/out")"
answer "unknown option" 2 "" "^smile-detector: unknown option '--bogus'" "$sd" --bogus
[ "$(cat "$work/err")" = "smile-detector: unknown option '--bogus'
Try 'smile-detector --help' for more information." ] || fail "unknown option: not the reason and a pointer to --help: $(cat "$work/err")"
answer "argument" 2 "" "unexpected argument 'clip.mp4'" "$sd" clip.mp4
answer "--camera without a source" 2 "" "missing value after --camera" "$sd" --camera
answer "-display without a name" 2 "" "missing value after -display" "$sd" -display
answer "--camera followed by --help" 2 "" "missing value after --camera (.--help. is an option)" "$sd" --camera --help
answer "smile-replay --help" 0 "^usage: smile-replay" "" "$build/smile-replay" --help
for tool in accuracy-report detection-report make-demo-clip landmark-agreement; do
  answer "$tool --help" 0 "^usage: $tool" "" "$build/$tool" --help
done

# run_window NAME ARGS...: runs the program with no DISPLAY in its environment
# (so only -display can name one), waits for its window, closes it.
run_window() {
  local name="$1"
  shift
  (cd "$build" && exec env -u DISPLAY "$@") >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  wait_for_window "$name"
  sleep 0.5
  "$closer" "$title" || fail "$name: could not close the window"
  wait_for_exit
  local status="$exit_status"
  [ -n "$status" ] || fail "$name: still running after the close button"
  pid=""
  [ "$status" -eq 0 ] || fail "$name: ended with status $status: $(cat "$work/$name.err")"
}

# The red picture's advice on the console: the demo clip beside the program.
demo_line="smile-detector: no camera? the demo clip plays as one: $build/smile-detector --camera '$build/demo/%03d.png'"

# --camera wins over SMILE_CAMERA: the source that failed to open is the option's.
run_window "camera option" SMILE_CAMERA="$work/from-environment" \
  "$sd" -display "$display" --camera "$work/from-option"
[ "$(cat "$work/camera option.err")" = "capture: cannot open video source \"$work/from-option\"
$demo_line" ] ||
  fail "--camera did not win over SMILE_CAMERA: $(cat "$work/camera option.err")"
echo "command line: --camera wins over SMILE_CAMERA"

[ "$(cat "$work/camera option.out")" = "no connection." ] ||
  fail "no source: standard output: $(cat "$work/camera option.out")"

# With --verdicts standard output is the verdicts' alone: "no connection." goes
# to standard error, after the line naming the source.
run_window "verdicts without a source" "$sd" -display "$display" --verdicts --camera "$work/missing"
[ ! -s "$work/verdicts without a source.out" ] ||
  fail "--verdicts, no source: standard output: $(cat "$work/verdicts without a source.out")"
[ "$(cat "$work/verdicts without a source.err")" = "capture: cannot open video source \"$work/missing\"
no connection.
$demo_line" ] || fail "--verdicts, no source: standard error: $(cat "$work/verdicts without a source.err")"
echo "command line: --verdicts sends \"no connection.\" to standard error"

# SMILE_CAMERA still counts without the option.
run_window "camera variable" SMILE_CAMERA="$work/from-environment" "$sd" -display "$display"
grep -q "\"$work/from-environment\"" "$work/camera variable.err" || fail "SMILE_CAMERA not used"

# GLUT takes its own options: -display opens the window there, -geometry and
# -sync are taken, not refused.
run_window "X options" "$sd" -geometry 200x100+10+10 -display "$display" -sync --camera "$build/demo/%03d.png"
[ "$(cat "$work/X options.out")" = "320 240 cmos_width and cmos_height" ] ||
  fail "X options: standard output: $(cat "$work/X options.out")"
[ ! -s "$work/X options.err" ] || fail "X options: standard error: $(cat "$work/X options.err")"
echo "command line: -display, -geometry and -sync reach GLUT"
echo "command line: ok"
