#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/, and runs each for a bounded time from its seeds (committed, or
# written by the build for the picture target), in a
# fresh corpus each run.
#   bash tests/fuzz/run_fuzzers.sh            60 seconds per target
#   FUZZ_SECONDS=10 bash tests/fuzz/run_fuzzers.sh
# Any crash, leak, sanitizer report or timeout fails the run; the input that
# caused it is left in build-fuzz/artifacts/.
set -euo pipefail

usage="usage: bash tests/fuzz/run_fuzzers.sh   (FUZZ_SECONDS=N: seconds per target, default 60)"
case "${1:-}" in
-h|--help)
  echo "$usage"
  echo "Builds the libFuzzer targets in build-fuzz/ (clang, AddressSanitizer, UBSan) and runs"
  echo "each from its seeds; a crash, leak or report fails it, the input kept in build-fuzz/artifacts/."
  exit 0 ;;
"") ;;
*) echo "run_fuzzers: unexpected argument '$1'" >&2; echo "$usage" >&2; exit 2 ;;
esac
[[ "${FUZZ_SECONDS:-60}" =~ ^[0-9]{1,6}$ ]] ||
  { echo "run_fuzzers: FUZZ_SECONDS '${FUZZ_SECONDS}' is not a whole number" >&2; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$here/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
jobs="${SMILE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
targets=(fuzz_bmp_reader fuzz_frame_block fuzz_landmark_model fuzz_picture_file)
# The largest input each target is given: room for every header and a few rows or
# trees past its largest seed, small enough that each run stays fast.
declare -A max_len=([fuzz_bmp_reader]=4096 [fuzz_frame_block]=8192 [fuzz_landmark_model]=16384 [fuzz_picture_file]=8192)

# The preset "fuzz" (CMakePresets.json): clang, both sanitizers, the fuzz targets.
(cd "$here" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs")

mkdir -p "$build/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
  # Every run starts afresh from the seeds: a corpus left by an earlier
  # run would steer this one (and slow it) with what that run found.
  corpus="$build/corpus/$target"
  # Seeds the build writes (the picture target's) or, for the others, committed ones.
  seeds="$here/tests/fuzz/corpus/$target"
  [[ -d "$seeds" ]] || seeds="$build/tests/fuzz/seeds/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  log="$build/$target.log"
  echo "fuzzing $target for ${seconds}s"
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$corpus" "$seeds" >"$log" 2>&1; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    cover="$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)"
    echo "$target: ok, $runs executions, $cover, corpus $(ls "$corpus" | wc -l) inputs"
  else
    echo "$target: FAILED (log $log)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20 || true
    status=1
  fi
done
exit $status
