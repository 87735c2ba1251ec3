#!/usr/bin/env bash
# The real program's CPU use while it plays the demo clip (or another one) at 30
# frames a second under a virtual display: utime + stime from /proc/PID/stat over
# N seconds, after a short warm-up, as a share of one core; the main thread's
# share and the frames it read a second beside it.
#
#   bash tools/measure_cpu.sh [--seconds N] [--build DIR] [--clip DIR] [--cpus N] [--screen WxH]
#                             [--opencv-threads N]
#
#   --seconds N         how long to measure (default 20; the demo clip lasts 33 s and
#                       then holds its last frame, which is still stepped at 30 a second
#                       but read no more: keep N + 3 within a clip's length)
#   --build DIR         the build folder with smile-detector and demo/ (default build)
#   --clip DIR          play the numbered PNGs of DIR (000.png or 0000.png on, as
#                       make-demo-clip and make-busy-clip write them) instead of the
#                       build's demo/
#   --cpus N            run on the first N processors only. Debian's OpenCV runs its
#                       parallel loops on TBB, whose pool takes as many threads as the
#                       process may use processors, so this is the way to limit them.
#   --screen WxH        the size of the Xvfb screen started here (default 1280x1024): the
#                       window is full-screen and drawn by the software renderer, whose
#                       cost grows with the screen and which a real GPU takes off the CPU
#   --opencv-threads N  set OPENCV_FOR_THREADS_NUM=N (honoured by OpenCV's own thread
#                       pools; the thread count printed shows whether this build does)
#
# Uses $DISPLAY when it answers (--screen then does not apply), else starts Xvfb on
# the first free display of :61-:69.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=20
build="$here/build"
clip=""
cpus=""
opencv_threads=""
screen=1280x1024
warm_up=3

usage="usage: bash tools/measure_cpu.sh [--seconds N] [--build DIR] [--clip DIR] [--cpus N] [--screen WxH] [--opencv-threads N]"
# The comment block above, less its first line and the script's own lines, is the help.
help() { echo "$usage"; sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; }
bad_usage() { echo "measure_cpu.sh: $*" >&2; echo "$usage" >&2; exit 2; }
whole_number() { [[ "$1" =~ ^[0-9]{1,6}$ ]] && [ "$((10#$1))" -gt 0 ]; }

while [ $# -gt 0 ]; do
  case "$1" in
  -h|--help) help; exit 0 ;;
  --seconds|--build|--clip|--cpus|--screen|--opencv-threads)
    [ $# -ge 2 ] || bad_usage "missing value after $1"
    case "$1" in
    --seconds) whole_number "$2" || bad_usage "--seconds '$2' is not a whole number of seconds above 0"; seconds="$2" ;;
    --build) [ -d "$2" ] || bad_usage "no build directory '$2'"; build="$(cd "$2" && pwd)" ;;
    --clip) [ -d "$2" ] || bad_usage "no clip directory '$2'"; clip="$(cd "$2" && pwd)" ;;
    --cpus) whole_number "$2" || bad_usage "--cpus '$2' is not a whole number above 0"; cpus="$2" ;;
    --screen) [[ "$2" =~ ^[0-9]+x[0-9]+$ ]] || bad_usage "--screen '$2' is not WIDTHxHEIGHT"; screen="$2" ;;
    --opencv-threads) whole_number "$2" || bad_usage "--opencv-threads '$2' is not a whole number above 0"
      opencv_threads="$2" ;;
    esac
    shift 2 ;;
  *) bad_usage "unknown argument '$1'" ;;
  esac
done

if [ ! -x "$build/smile-detector" ]; then
  echo "measure_cpu.sh: no smile-detector in $build (build it first)" >&2
  exit 1
fi
# The clip's frames: numbered from 0, the number's width taken from the first name.
clip="${clip:-$build/demo}"
first="$(cd "$clip" && ls 2>/dev/null | grep -E '^0+\.png$' | head -n 1)" || true
if [ -z "$first" ]; then
  echo "measure_cpu.sh: no numbered frames (000.png or 0000.png on) in $clip (the demo clip: cmake --build $build --target demo-clip)" >&2
  exit 1
fi
digits="${first%.png}"
pattern="$clip/%0${#digits}d.png"

xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  for n in 61 62 63 64 65 66 67 68 69; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  [ -n "$xvfb_pid" ] || { echo "measure_cpu.sh: no free display among :61-:69" >&2; exit 1; }
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
export LIBGL_ALWAYS_SOFTWARE=1

pin=()
if [ -n "$cpus" ]; then
  pin=(taskset -c "0-$((cpus - 1))")
fi
cd "$build"
if [ -n "$opencv_threads" ]; then
  export OPENCV_FOR_THREADS_NUM="$opencv_threads"
fi
SMILE_CAMERA="$pattern" "${pin[@]}" ./smile-detector >/dev/null 2>&1 &
program_pid=$!

# Fields 14 and 15 of /proc/PID/stat, after the command name (which may hold spaces).
cpu_ticks() {
  local stat
  stat="$(cat "/proc/$program_pid/stat")"
  stat="${stat##*) }"
  set -- $stat
  echo $(( ${12} + ${13} ))
}

# The same per thread, as "GROUP TICKS" lines: the main thread (the frame step,
# and the software renderer when it has no threads of its own), llvmpipe's
# rendering threads, the capture thread that opens the source and reads its
# frames, and the rest (OpenCV's TBB workers carry the program's name).
thread_ticks() {
  local task stat name
  for task in /proc/"$program_pid"/task/*; do
    stat="$(cat "$task/stat" 2>/dev/null)" || continue
    name="${stat#*(}"; name="${name%%)*}"
    if [ "${task##*/}" = "$program_pid" ]; then name=main
    elif [[ "$name" == llvmpipe* ]]; then name=llvmpipe
    elif [ "$name" = capture ]; then name=capture
    else name=workers; fi
    stat="${stat##*) }"
    set -- $stat
    echo "$name $(( ${12} + ${13} ))"
  done
}

# Bytes the program has read (/proc/PID/io): almost all of it the clip's PNG files,
# so over the mean file size it counts the frames read (the X connection's reads
# are a few bytes a frame).
read_bytes() {
  awk '/^rchar:/ {print $2}' "/proc/$program_pid/io"
}
frame_bytes="$(find -L "$clip" -maxdepth 1 -name '[0-9]*.png' -printf '%s\n' | awk '{s += $1; n++} END {printf "%d", s / n}')"

# How far the run has come, on standard error as the measuring tools show it: one
# line rewritten on a terminal, a line every 10 s in a log; cleared at the end.
#   wait_showing WHAT SECONDS ELAPSED_BEFORE: sleeps SECONDS, a second at a time
total_seconds=$((warm_up + seconds))
wait_showing() {
  local what="$1" n="$2" before="$3" i left
  for ((i = 0; i < n; i++)); do
    left=$((total_seconds - before - i))
    if [ -t 2 ]; then
      printf '\rmeasure_cpu.sh: %s, %3d%% done, about %d min %02d s left\033[K' "$what" \
        $((100 * (before + i) / total_seconds)) $((left / 60)) $((left % 60)) >&2
    elif [ $(((before + i) % 10)) -eq 0 ]; then
      printf 'measure_cpu.sh: %s, %3d%% done, about %d min %02d s left\n' "$what" \
        $((100 * (before + i) / total_seconds)) $((left / 60)) $((left % 60)) >&2
    fi
    sleep 1
  done
}

wait_showing "warming up" "$warm_up" 0
kill -0 "$program_pid" 2>/dev/null || { echo "measure_cpu.sh: smile-detector ended during the warm-up" >&2; exit 1; }
ticks_per_second="$(getconf CLK_TCK)"
start_ticks="$(cpu_ticks)"
start_threads="$(thread_ticks)"
start_time="$(date +%s.%N)"
start_bytes="$(read_bytes)"
wait_showing "measuring ${seconds} s" "$seconds" "$warm_up"
if [ -t 2 ]; then printf '\r\033[K' >&2; fi
end_bytes="$(read_bytes)"
end_ticks="$(cpu_ticks)"
end_threads="$(thread_ticks)"
end_time="$(date +%s.%N)"
threads="$(awk '/^Threads:/ {print $2}' "/proc/$program_pid/status")"

awk -v t0="$start_ticks" -v t1="$end_ticks" -v s0="$start_time" -v s1="$end_time" -v hz="$ticks_per_second" \
    -v threads="$threads" -v cpus="${cpus:-all $(nproc)}" -v ocv="${opencv_threads:-unset}" \
    -v b0="$start_bytes" -v b1="$end_bytes" -v fb="$frame_bytes" -v clip="${pattern#"$build"/}" '
BEGIN {
  busy = (t1 - t0) / hz; wall = s1 - s0;
  printf "smile-detector on %s at 30 frames/s: %.1f%% of one core over %.1f s (%.2f s CPU), %d threads, processors: %s, OPENCV_FOR_THREADS_NUM: %s\n", clip, 100 * busy / wall, wall, busy, threads, cpus, ocv
  printf "  frames read: %.1f a second (%.0f KB read, %d bytes a frame)\n", (b1 - b0) / fb / wall, (b1 - b0) / 1024, fb
}'
# Threads by name: their CPU over the measured time, as a share of one core.
{ echo "$start_threads" | sed 's/^/start /'; echo "$end_threads" | sed 's/^/end /'; } |
  awk -v hz="$ticks_per_second" -v wall="$(awk -v a="$start_time" -v b="$end_time" 'BEGIN {print b - a}')" '
  $1 == "start" { before[$2] += $3 } $1 == "end" { after[$2] += $3; count[$2]++ }
  END { printf "  by thread:"; for (n in after) printf " %s (x%d) %.1f%%", n, count[n], 100 * (after[n] - before[n]) / hz / wall; printf "\n" }'
