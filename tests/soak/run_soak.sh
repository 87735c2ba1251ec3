#!/usr/bin/env bash
# Soak: smile-replay over the demo clip played over and over (one new frame a step),
# unpaced, training then classifying, with f and the arrows pressed throughout
# (offsets driven far out in both directions). Passes when the run ends with
# status 0 and, from warm-up on, resident memory never rises by more than 1 MB
# and the number of open file descriptors does not grow. Memory and descriptors
# are read during the run; readings as the program ends are not compared
# (judge_samples.awk says how).
#   bash tests/soak/run_soak.sh [STEPS [BUILD_DIR]]      default 3000 steps, build/
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# The clip plays for 1000 steps and the offsets take a while to leave the frame:
# warm-up lasts to step 1100 (or a fifth of the run), and at least 900 steps follow it.
min_steps=2000
usage_line="usage: bash tests/soak/run_soak.sh [STEPS [BUILD_DIR]]   STEPS: a whole number, at least $min_steps (default 3000); BUILD_DIR: default build/"
usage() {
  echo "$usage_line" >&2
  [ $# -gt 0 ] && echo "run_soak: $*" >&2
  exit 2
}
case "${1:-}" in
-h|--help)
  echo "$usage_line"
  echo "Replays the demo clip for STEPS steps with keys pressed throughout, and fails when"
  echo "resident memory rises by more than 1 MB after warm-up or open descriptors grow. Uses DISPLAY"
  echo "when it answers, else a virtual display (Xvfb) of its own, which ends with it."
  exit 0 ;;
esac
[ $# -le 2 ] || usage "too many arguments"
steps="${1:-3000}"
[[ "$steps" =~ ^[0-9]{1,9}$ ]] || usage "STEPS '$steps' is not a whole number"
steps=$((10#$steps))
[ "$steps" -ge "$min_steps" ] || usage "$steps steps are too few to judge memory after warm-up"
[ -d "${2:-$here/build}" ] || usage "no build directory '${2:-$here/build}'"
build="$(cd "${2:-$here/build}" && pwd)"
fail() { echo "soak: FAIL: $*" >&2; exit 1; }

[ -x "$build/smile-replay" ] || fail "no smile-replay in $build"
[ -e "$build/demo/000.png" ] || fail "no demo clip in $build/demo"

# Space three times (neutral; smile once the clip smiles, from step 250, so the
# training takes; classify); f every 97 steps; an arrow press every `gap` steps on
# each axis, left and down for the first half, right and up for the second, so the
# offsets swing to -N and on to +N.
gap=$(( steps / 1000 )); [ "$gap" -ge 1 ] || gap=1
keys="5:space,300:space,400:space"
for (( s = 400; s < steps; s += 97 )); do keys+=",$s:f"; done
half=$(( (steps + 400) / 2 ))
for (( s = 400; s < steps; s += gap )); do
  if [ "$s" -lt "$half" ]; then keys+=",$s:left,$s:down"; else keys+=",$s:right,$s:right,$s:up,$s:up"; fi
done

work="$(mktemp -d)"
pid=""
xvfb_pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

# No display that answers: a virtual one of its own, as the other tools start,
# Xvfb picking a free number and writing it once it is ready.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  command -v Xvfb >/dev/null || fail "no display answers and Xvfb is missing (package xvfb)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  n=""
  for _ in $(seq 100); do
    n="$(tr -dc 0-9 <"$work/display")"
    [ -n "$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$n" ] || fail "no display answers and Xvfb did not start"
  export DISPLAY=":$n"
  echo "soak: on a virtual display of its own, $DISPLAY"
fi
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
cd "$build"
start=$(date +%s.%N)
# Line-buffered, so the rows written tell which step a reading belongs to.
linebuf=()
command -v stdbuf >/dev/null && linebuf=(stdbuf -oL)
# The clip over and over, one frame a step: a file source gives each frame once
# and nothing after its last, so the sequence is as long as the run (links, made
# by perl, which every Debian has, as a shell loop of ln would take minutes).
mkdir "$work/frames"
perl -e 'my ($demo, $out, $steps) = @ARGV; my @f = sort glob("$demo/[0-9][0-9][0-9].png");
  die "no demo frames\n" unless @f;
  for my $s (0 .. $steps - 1) { symlink($f[$s % @f], sprintf("%s/%07d.png", $out, $s)) or die "$!\n" }' \
  "$build/demo" "$work/frames" "$steps" || fail "cannot make the looped clip"
"${linebuf[@]}" ./smile-replay --source "$work/frames/%07d.png" --keys "$keys" --frames "$steps" >"$work/steps.csv" 2>"$work/err" &
pid=$!

# Readings: CSV rows written so far (steps done), RSS in kB, open fds. RSS is read
# first, so a reading taken as the program ends counts all its rows.
: >"$work/samples"
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  # A frame being read at that moment is no descriptor kept; one that closes
  # while it is looked at is not listed.
  fds=$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -- ' -> ' | grep -vc -- "-> $build/demo/")
  done_steps=$(( $(wc -l <"$work/steps.csv") - 1 ))
  [ -n "$rss" ] && echo "$done_steps $rss $fds" >>"$work/samples"
  sleep 0.1
done
wait "$pid"; status=$?
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

[ "$status" -eq 0 ] || fail "smile-replay ended with status $status: $(tail -3 "$work/err")"
rows=$(( $(wc -l <"$work/steps.csv") - 1 ))
[ "$rows" -eq "$steps" ] || fail "$rows steps written, $steps asked"
last="$(tail -1 "$work/steps.csv")"
phase=$(echo "$last" | cut -d, -f10)
[ "$phase" -ge 3 ] || fail "training never finished (phase $phase)"
classified=$(awk -F, 'NR > 1 && ($15 == "smile.bmp" || $15 == "frown.bmp")' "$work/steps.csv" | wc -l)
[ "$classified" -gt 0 ] || fail "no step was classified"
offsets=$(awk -F, 'NR > 1 && $9 == "" && $5 == 1' "$work/steps.csv" | wc -l)

warm=$(( steps / 5 )); [ "$warm" -ge 1100 ] || warm=1100
echo "soak: $steps steps in $seconds s, $classified classified, $offsets one-face steps without a feature (offsets out)"
verdict="$(awk -v steps="$steps" -v warm="$warm" -f "$here/tests/soak/judge_samples.awk" "$work/samples")"
judged=$?
echo "$verdict" | grep -v '^soak: FAIL: '
[ "$judged" -eq 0 ] || fail "$(echo "$verdict" | sed -n 's/^soak: FAIL: //p')"
echo "soak: ok"
