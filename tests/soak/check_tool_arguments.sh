#!/usr/bin/env bash
# The tools' command lines, with no display: --help prints the usage on standard
# output with status 0, a wrong argument gets a reason and status 2; and
# smile-replay with no display answering starts a virtual one of its own.
#   check_tool_arguments.sh BUILD_DIR
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
bad() { echo "tool arguments: FAIL: $*" >&2; failures=$((failures + 1)); }

# answer NAME STATUS OUT_PATTERN ERR_PATTERN COMMAND...: runs with no display and
# no standard input; an empty pattern asks for an empty stream.
answer() {
  local name="$1" want="$2" out_pattern="$3" err_pattern="$4"
  shift 4
  env -u DISPLAY "$@" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  [ "$status" -eq "$want" ] || { bad "$name: status $status, $want expected: $(head -c 300 "$work/err")"; return; }
  local stream pattern
  for stream in out err; do
    [ "$stream" = out ] && pattern="$out_pattern" || pattern="$err_pattern"
    if [ -z "$pattern" ]; then
      [ ! -s "$work/$stream" ] || bad "$name: std$stream not empty: $(head -c 300 "$work/$stream")"
    else
      grep -qE -- "$pattern" "$work/$stream" || bad "$name: no /$pattern/ in std$stream: $(head -c 300 "$work/$stream")"
    fi
  done
  [ "$failures" -gt 0 ] || echo "tool arguments: $name: ok"
}

measure="$here/tools/measure_cpu.sh"
answer "measure_cpu --help" 0 "^usage: bash tools/measure_cpu.sh" "" bash "$measure" --help
answer "measure_cpu -h" 0 "^usage: bash tools/measure_cpu.sh" "" bash "$measure" -h
answer "measure_cpu --seconds, no value" 2 "" "missing value after --seconds" bash "$measure" --seconds
answer "measure_cpu --seconds x" 2 "" "--seconds 'x' is not a whole number" bash "$measure" --seconds x
answer "measure_cpu --seconds 0" 2 "" "--seconds '0' is not a whole number" bash "$measure" --seconds 0
answer "measure_cpu --build /nonexistent" 2 "" "no build directory '/nonexistent'" bash "$measure" --build /nonexistent
answer "measure_cpu --cpus, no value" 2 "" "missing value after --cpus" bash "$measure" --seconds 5 --cpus
answer "measure_cpu --screen 12" 2 "" "--screen '12' is not WIDTHxHEIGHT" bash "$measure" --screen 12
answer "measure_cpu unknown" 2 "" "unknown argument '--fast'" bash "$measure" --fast
answer "measure_cpu --clip /nonexistent" 2 "" "no clip directory '/nonexistent'" bash "$measure" --clip /nonexistent
answer "measure_cpu clip without frames" 1 "" "no numbered frames .* in $work" \
  bash "$measure" --build "$build" --clip "$work"
answer "run_soak --help" 0 "^usage: bash tests/soak/run_soak.sh" "" bash "$here/tests/soak/run_soak.sh" --help
answer "run_soak STEPS" 2 "" "STEPS 'many' is not a whole number" bash "$here/tests/soak/run_soak.sh" many
answer "run_fuzzers --help" 0 "^usage: bash tests/fuzz/run_fuzzers.sh" "" bash "$here/tests/fuzz/run_fuzzers.sh" --help
answer "run_fuzzers argument" 2 "" "unexpected argument '10'" bash "$here/tests/fuzz/run_fuzzers.sh" 10
answer "run_fuzzers FUZZ_SECONDS" 2 "" "FUZZ_SECONDS 'ten' is not a whole number" \
  env FUZZ_SECONDS=ten bash "$here/tests/fuzz/run_fuzzers.sh"
answer "make_pictures --help" 0 "^usage: bash tools/make_pictures.sh" "" bash "$here/tools/make_pictures.sh" --help
for picture in "$here"/assets/*.bmp; do
  grep -q "^  ${picture##*/} " "$work/out" || bad "make_pictures --help does not list ${picture##*/}"
done
answer "make_pictures option" 2 "" "unknown option '-o'" bash "$here/tools/make_pictures.sh" -o x
answer "make_pictures two folders" 2 "" "one output folder at most" bash "$here/tools/make_pictures.sh" a b
answer "setup --help" 0 "^usage: bash tools/setup.sh" "" bash "$here/tools/setup.sh" --help
answer "setup unknown" 2 "" "unknown command 'install'" bash "$here/tools/setup.sh" install
answer "setup test, an argument" 2 "" "'test' takes no arguments" bash "$here/tools/setup.sh" test now
answer "check_link_packages --help" 0 "^usage: check_link_packages.sh" "" bash "$here/tools/check_link_packages.sh" --help
answer "check_link_packages no list" 2 "" "^usage: check_link_packages.sh" bash "$here/tools/check_link_packages.sh" "$build"
answer "detection-report --help" 0 "^usage: detection-report" "" "$build/detection-report" --help
answer "detection-report no conditions" 2 "" "--turns none and --rolls none leave no condition" \
  "$build/detection-report" --faces-dev "$work" --turns none --rolls none
answer "detection-report no set" 2 "" "no --faces-dev DIR" "$build/detection-report" --turns 20
answer "detection-report bad list" 2 "" "bad value '20,x' after --turns" "$build/detection-report" --turns 20,x
answer "detection-report no value" 2 "" "missing value after --widths" "$build/detection-report" --widths
answer "detection-report unknown" 2 "" "unknown option '--bogus'" "$build/detection-report" --bogus 1
ar="$build/accuracy-report"
answer "accuracy-report --help" 0 "^usage: accuracy-report" "" "$ar" --help
answer "accuracy-report no set" 2 "" "^accuracy-report: no --faces-dev DIR or --frames DIR" "$ar"
answer "accuracy-report set and frames" 2 "" "--frames and --faces-dev together" "$ar" --frames "$work" --faces-dev "$work"
answer "accuracy-report bad protocol" 2 "" "^accuracy-report: bad value 'bogus' after --protocol" \
  "$ar" --faces-dev "$work" --protocol bogus
answer "accuracy-report one bad protocol" 2 "" "bad value 'still,tilted' after --protocol" \
  "$ar" --faces-dev "$work" --protocol still,tilted
answer "accuracy-report bad people" 2 "" "bad value 'three' after --people" "$ar" --faces-dev "$work" --people three
answer "accuracy-report bad seed" 2 "" "bad value '-1' after --seed" "$ar" --faces-dev "$work" --seed -1
answer "accuracy-report no value" 2 "" "missing value after --faces-dev" "$ar" --faces-dev
answer "accuracy-report unknown" 2 "" "unknown option '--bogus'" "$ar" --bogus 1
answer "accuracy-report argument" 2 "" "unexpected argument 'faces'" "$ar" faces
[ "$(sed -n 2p "$work/err")" = "Try 'accuracy-report --help' for more information." ] && [ "$(wc -l <"$work/err")" -eq 2 ] ||
  bad "accuracy-report argument: not the reason and a pointer to --help alone: $(head -c 300 "$work/err")"
# --frames DIR that cannot train and test: what is missing, before anything on standard output.
mkdir "$work/empty" "$work/neutral only" "$work/unlabelled" "$work/alike"
cp "$build/demo/000.png" "$work/neutral only/me.neutral.000.png"
cp "$build/demo/000.png" "$work/unlabelled/000.png"
answer "accuracy-report --frames, empty" 1 "" "$work/empty holds no pictures \\(.png" "$ar" --frames "$work/empty"
answer "accuracy-report --frames, no smile" 1 "" "no smile frame: 1 neutral and 0 smile frames read.*holds 'smile'" \
  "$ar" --frames "$work/neutral only"
answer "accuracy-report --frames, unlabelled" 1 "" "no neutral and no smile frame: .*\\(1 unlabelled\\)" \
  "$ar" --frames "$work/unlabelled"
answer "accuracy-report --frames, no folder" 1 "" "cannot read the folder $work/none: No such file" \
  "$ar" --frames "$work/none"
# A training whose two classes are the same picture: the report's own line names
# what was trained on, and the program's advice to restart is not among its lines.
for i in $(seq -w 0 20); do
  cp "$build/demo/000.png" "$work/alike/a.neutral.$i.png"
  cp "$build/demo/000.png" "$work/alike/b.smile.$i.png"
done
answer "accuracy-report --frames, a training that cannot tell" 0 "^ours: " \
  "^accuracy-report: $work/alike: the training cannot tell a smile: .*scored as trained$" "$ar" --frames "$work/alike"
! grep -q "Restart\|^training:" "$work/err" || bad "accuracy-report: the program's training line: $(cat "$work/err")"
if [ -x "$build/make-busy-clip" ]; then
  answer "make-busy-clip --help" 0 "^usage: make-busy-clip" "" "$build/make-busy-clip" --help
  answer "make-busy-clip no folder" 2 "" "^make-busy-clip: no OUT_DIR" "$build/make-busy-clip" --empty
  answer "make-busy-clip --frames 0" 2 "" "--frames '0' is not a number of frames" "$build/make-busy-clip" --frames 0 x
fi
if [ -x "$build/bench/bench_frame_step" ]; then
  answer "bench_frame_step --help" 0 "benchmark_filter" "" "$build/bench/bench_frame_step" --help
  answer "bench_busy_scene --help" 0 "benchmark_filter" "" "$build/bench/bench_busy_scene" --help
fi

# Output that cannot be written (a full disk): one line on stderr and status 1,
# never status 0 with the output lost. Usages and smile-replay's rows, whether it
# ends by itself or through an Esc of its --keys.
lost() {  # lost NAME COMMAND...
  local name="$1"
  shift
  env -u DISPLAY "$@" >/dev/full 2>"$work/err" </dev/null
  local status=$?
  [ "$status" -eq 1 ] || { bad "$name >/dev/full: status $status, 1 expected: $(head -c 300 "$work/err")"; return; }
  [ "$(grep -c "write error on standard output" "$work/err")" -eq 1 ] ||
    { bad "$name >/dev/full: not one write error line: $(head -c 300 "$work/err")"; return; }
  echo "tool arguments: $name >/dev/full: status 1, said once"
}
for tool in accuracy-report detection-report landmark-agreement smile-replay make-demo-clip make-busy-clip; do
  [ -x "$build/$tool" ] && lost "$tool --help" "$build/$tool" --help
done
lost "smile-detector --help" "$build/smile-detector" --help
lost "smile-detector --version" "$build/smile-detector" --version
if command -v Xvfb >/dev/null; then
  lost "smile-replay rows" env LIBGL_ALWAYS_SOFTWARE=1 "$build/smile-replay" --source "$build/demo/%03d.png" --frames 5
  lost "smile-replay rows, then Esc" env LIBGL_ALWAYS_SOFTWARE=1 "$build/smile-replay" \
    --source "$build/demo/%03d.png" --keys 3:esc --frames 10
fi

# smile-replay: a wrong command line gets the reason and a pointer to --help; a
# right one whose source does not open, the reason alone.
answer "smile-replay bad count" 2 "" "^Try 'smile-replay --help' for more information.$" \
  "$build/smile-replay" --frames x
grep -qx "smile-replay: bad frame count x" "$work/err" && [ "$(wc -l <"$work/err")" -eq 2 ] ||
  bad "smile-replay bad count: not the reason and the pointer alone: $(head -c 300 "$work/err")"
answer "smile-replay source that does not open" 1 "" "^smile-replay: cannot open source '$work/none'$" \
  "$build/smile-replay" --source "$work/none" --frames 2
[ "$(wc -l <"$work/err")" -eq 1 ] || bad "smile-replay source: more than its one line: $(head -c 300 "$work/err")"

# smile-replay with no display: an Xvfb of its own, every row, status 0.
if command -v Xvfb >/dev/null; then
  env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 "$build/smile-replay" --source "$build/demo/%03d.png" --frames 3 \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  rows=$(grep -c '^[0-9]' "$work/out")
  if [ "$status" -eq 0 ] && [ "$rows" -eq 3 ]; then
    echo "tool arguments: smile-replay without a display: ok, 3 rows on a display of its own"
  else
    bad "smile-replay without a display: status $status, $rows rows: $(head -c 300 "$work/err")"
  fi
else
  bad "Xvfb is missing (bash tools/setup.sh test installs it)"
fi

[ "$failures" -eq 0 ] || { echo "tool arguments: $failures failure(s)" >&2; exit 1; }
echo "tool arguments: ok"
