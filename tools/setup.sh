#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program, the tests or the benchmarks.
#   bash tools/setup.sh run [ARGS...]    build and run the smile detector with ARGS
#                                        (--camera SOURCE...); a relative SOURCE, and one in
#                                        SMILE_CAMERA, is read from the folder you are in
#   bash tools/setup.sh test             build and run the whole test suite, on a virtual display of its own
#   bash tools/setup.sh bench [ARGS...]  build and run the benchmarks, each with ARGS
#                                        (--benchmark_filter=..., --benchmark_color=false)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-run}"
[ $# -gt 0 ] && shift
# SMILE_JOBS: how many compile jobs at once (all processors unless set).
jobs="${SMILE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# What the program needs to build and run.
program_packages=(build-essential cmake pkg-config freeglut3-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libx11-dev libopencv-dev libopencv-core-dev libopencv-imgproc-dev libopencv-objdetect-dev
  libopencv-videoio-dev libopencv-imgcodecs-dev libpng-dev libjpeg-dev opencv-data libdlib-data
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev)
# What the tools, tests and benchmarks link besides: dlib's library, whose CMake
# files name libblas.so and liblapack.so (the -dev packages', not the .so.3 that
# libdlib-dev pulls in), GoogleTest, Google Benchmark.
dev_packages=(libdlib-dev libblas-dev liblapack-dev googletest libgtest-dev libbenchmark-dev)
test_packages=(xvfb xauth x11-utils xdotool x11-apps imagemagick fonts-dejavu-core clang libclang-rt-14-dev procps)

installed() {  # installed PACKAGE: whether dpkg has it installed
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

install_missing() {
  local missing=()
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build DIR [cmake options...] [-- targets...]: configures (RelWithDebInfo unless
# the options name a build type) and builds the targets, or all. The parts the
# configure leaves out (their packages missing) are named, one line each.
build() {
  local dir="$1"; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  mkdir -p "$dir"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >"$dir/configure.log" ||
    { cat "$dir/configure.log"; exit 1; }
  sed -n 's/^-- Leaving out /setup: leaving out /p' "$dir/configure.log"
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

# build_preset NAME: configures and builds the test command's build NAME
# (CMakePresets.json: plain, release, sanitize, tsan, fuzz).
build_preset() {
  (cd "$here" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs")
}

# passed_count LOG: how many tests the ctest run logged in LOG ran, and how many of
# them it skipped (the verdict guard, on a machine without the dev sets).
passed_count() {
  local ran skipped
  ran="$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1)"
  skipped="$(grep -c ' (Skipped)$' "$1" || true)"
  if [ "$skipped" -gt 0 ]; then echo "$ran ($skipped skipped)"; else echo "$ran"; fi
}

# The whole build's link lines against all the install lists, the program's
# against its own list: a library that only this machine happens to have fails here.
check_link_packages() {
  bash "$here/tools/check_link_packages.sh" "$here/build" -- \
    "${program_packages[@]}" "${dev_packages[@]}" "${test_packages[@]}"
  bash "$here/tools/check_link_packages.sh" "$here/build/CMakeFiles/smile-detector.dir" -- "${program_packages[@]}"
}

# The tests, tools and benchmarks, all built for the benchmarks.
all_parts=(-DBUILD_TESTING=ON -DSMILE_BUILD_TOOLS=ON -DSMILE_BUILD_BENCH=ON -DSMILE_REQUIRE_PARTS=ON)

# start_own_display WHAT: starts a virtual X display of its own and points DISPLAY
# at it, whatever DISPLAY was: the tests open windows and send key presses, which
# must never reach a real screen. WHAT says who runs on it. The display ends with
# this script.
start_own_display() {
  command -v Xvfb >/dev/null || { echo "setup: Xvfb is missing (package xvfb)" >&2; exit 1; }
  unset DISPLAY XAUTHORITY
  # Xvfb picks a free display number itself and writes it once it is ready.
  local number_file
  number_file="$(mktemp)"
  # -noreset: the server would otherwise reset whenever its last client leaves, and a
  # test that connects at that moment is refused.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  local n=""
  for _ in $(seq 100); do
    n="$(tr -dc 0-9 <"$number_file")"
    [ -n "$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [ -z "$n" ]; then echo "setup: Xvfb did not start" >&2; exit 1; fi
  export DISPLAY=":$n"
  xdpyinfo >/dev/null 2>&1 || { echo "setup: Xvfb on $DISPLAY does not answer" >&2; exit 1; }
  echo "setup: $1 run on a virtual display of their own, $DISPLAY"
}

case "$mode" in
run)
  install_missing "${program_packages[@]}"
  # Only the program and its demo clip are built; the parts whose packages are
  # not installed are left out of the configuration.
  build "$here/build" -DSMILE_REQUIRE_PARTS=OFF -- smile-detector demo-clip
  # Run from the caller's folder, so a relative source names the file the caller
  # means; the program finds its pictures beside itself.
  exec "$here/build/smile-detector" "$@"
  ;;
test)
  [ $# -eq 0 ] || { echo "setup: 'test' takes no arguments (given: $*)" >&2; exit 2; }
  install_missing "${program_packages[@]}" "${dev_packages[@]}" "${test_packages[@]}"
  start_own_display tests
  export LIBGL_ALWAYS_SOFTWARE=1
  # Each pass builds one of CMakePresets.json's builds; warnings fail them all
  # but the fuzzers'. The last line sums up the passes once all are green.
  SECONDS=0
  build_preset plain
  check_link_packages
  plain_log="$here/build/ctest-output.log"
  (cd "$here" && ctest --preset plain -j "$jobs") 2>&1 | tee "$plain_log"
  summary="plain $(passed_count "$plain_log") tests $SECONDS s"
  # Release optimises harder, and GCC's warnings see more there: it builds too.
  SECONDS=0
  build_preset release
  summary+=", release built $SECONDS s"
  # The same suite once more with AddressSanitizer and UndefinedBehaviorSanitizer.
  SECONDS=0
  build_preset sanitize
  # LeakSanitizer: third-party suppressions only (tests/lsan.supp). OpenCV's gphoto2
  # backend is switched off: it probes USB still cameras, unloads its USB module and
  # leaves leaks without a name; the program's sources are V4L2 devices and files.
  sanitized_ctest() {
    (cd "$here/build-sanitize" && ASAN_OPTIONS=detect_leaks=1 \
      LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
      OPENCV_VIDEOIO_PRIORITY_GPHOTO2=0 ctest --output-on-failure -j "$jobs" -LE slow "$@")
  }
  # LeakSanitizer's own tracer now and then crashes as a passed test's process ends
  # ("Tracer caught signal 11", a known fault of the sanitizer, not a leak): when
  # that is the only thing that went wrong, the failed tests alone run once more.
  sanitize_log="$here/build-sanitize/ctest-output.log"
  if ! sanitized_ctest 2>&1 | tee "$sanitize_log"; then
    if grep -q "LeakSanitizer has encountered a fatal error" "$sanitize_log" &&
      ! grep -qE "\[  FAILED  \]|detected memory leaks|ERROR: AddressSanitizer|runtime error" "$sanitize_log"; then
      echo "setup: LeakSanitizer's tracer crashed; running the failed tests once more" >&2
      sanitized_ctest --rerun-failed
    else
      exit 1
    fi
  fi
  summary+=", sanitized $(passed_count "$sanitize_log") tests $SECONDS s"
  # ThreadSanitizer over what runs the capture thread beside the main loop: the
  # demo replay and the slow-source checks (the programs only; bounds stretched
  # four times, as the sanitizer slows them; third-party suppressions only).
  SECONDS=0
  build_preset tsan
  (cd "$here/build-tsan" && TSAN_OPTIONS="suppressions=$here/tests/tsan.supp" SMILE_TIME_SCALE=4 \
    ctest --output-on-failure -R '^(replay_demo|slow_source)$')
  tsan_count="$(cd "$here/build-tsan" && ctest -N -R '^(replay_demo|slow_source)$' | sed -n 's/^Total Tests: //p')"
  summary+=", tsan $tsan_count tests $SECONDS s"
  SECONDS=0
  fuzz_log="$(mktemp)"
  bash "$here/tests/fuzz/run_fuzzers.sh" | tee "$fuzz_log"
  summary+=", fuzz $(grep -c '^fuzz_[a-z_]*: ok,' "$fuzz_log") targets $SECONDS s"
  rm -f "$fuzz_log"
  echo "setup: all passes green: $summary"
  ;;
bench)
  install_missing "${program_packages[@]}" "${dev_packages[@]}" xvfb x11-utils
  start_own_display benchmarks  # the frame-step benchmark needs a GL context
  export LIBGL_ALWAYS_SOFTWARE=1
  build "$here/build" "${all_parts[@]}"
  # Debian's libbenchmark is compiled without NDEBUG, so every benchmark prints
  # Google Benchmark's DEBUG warning; the code timed is the project's, built optimised.
  echo "setup: each benchmark's \"Library was built as DEBUG\" warning is about Debian's Google Benchmark" \
    "library (its timing loop, compiled without NDEBUG); the code timed is ours, built RelWithDebInfo (-O2)"
  for b in "$here"/build/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
  ;;
-h|--help)
  echo "usage: bash tools/setup.sh run [ARGS...] | test | bench [ARGS...]"
  sed -n '3,8p' "${BASH_SOURCE[0]}" | sed 's/^#//'
  ;;
*)
  echo "setup: unknown command '$mode'" >&2
  echo "Try 'bash tools/setup.sh --help' for more information." >&2
  exit 2
  ;;
esac
