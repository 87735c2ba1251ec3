#!/usr/bin/env bash
# Soak: smile-replay over the demo clip (its last frame stays once the clip ends),
# unpaced, training then classifying, with f and the arrows pressed throughout
# (offsets driven far out in both directions). Passes when the run ends with
# status 0, resident memory stays within 1 MB after warm-up, and the number of
# open file descriptors does not grow.
#   bash tests/soak/run_soak.sh [STEPS [BUILD_DIR]]      default 3000 steps, build/
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
steps="${1:-3000}"
build="$(cd "${2:-$here/build}" && pwd)"
fail() { echo "soak: FAIL: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
[ -x "$build/smile-replay" ] || fail "no smile-replay in $build"
[ -e "$build/demo/000.png" ] || fail "no demo clip in $build/demo"

# Space three times early (neutral, smile, classify); f every 97 steps; an arrow
# press every `gap` steps on each axis, left and down for the first half, right
# and up for the second, so the offsets swing to -N and on to +N.
gap=$(( steps / 1000 )); [ "$gap" -ge 1 ] || gap=1
keys="5:space,150:space,300:space"
for (( s = 400; s < steps; s += 97 )); do keys+=",$s:f"; done
half=$(( (steps + 400) / 2 ))
for (( s = 400; s < steps; s += gap )); do
  if [ "$s" -lt "$half" ]; then keys+=",$s:left,$s:down"; else keys+=",$s:right,$s:right,$s:up,$s:up"; fi
done

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$build"
start=$(date +%s.%N)
./smile-replay --source "$build/demo/%03d.png" --keys "$keys" --frames "$steps" >"$work/steps.csv" 2>"$work/err" &
pid=$!

# Samples: CSV lines written so far (steps, to the nearest buffer), RSS in kB, open fds.
: >"$work/samples"
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
  done_steps=$(( $(wc -l <"$work/steps.csv") - 1 ))
  [ -n "$rss" ] && echo "$done_steps $rss $fds" >>"$work/samples"
  sleep 0.2
done
wait "$pid"; status=$?
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

[ "$status" -eq 0 ] || fail "smile-replay ended with status $status: $(tail -3 "$work/err")"
rows=$(( $(wc -l <"$work/steps.csv") - 1 ))
[ "$rows" -eq "$steps" ] || fail "$rows steps written, $steps asked"
last="$(tail -1 "$work/steps.csv")"
phase=$(echo "$last" | cut -d, -f9)
[ "$phase" -ge 3 ] || fail "training never finished (phase $phase)"
classified=$(awk -F, 'NR > 1 && ($14 == "smile.bmp" || $14 == "frown.bmp")' "$work/steps.csv" | wc -l)
[ "$classified" -gt 0 ] || fail "no step was classified"
offsets=$(awk -F, 'NR > 1 && $8 == "" && $4 == 1' "$work/steps.csv" | wc -l)

# Warm-up: the clip plays for its first 1000 steps and the offsets take a while to
# leave the frame; from a fifth of the run (at least step 1100) memory must stay flat.
warm=$(( steps / 5 )); [ "$warm" -ge 1100 ] || warm=1100
read -r first_rss warm_rss rss_min rss_max last_rss fd_warm fd_max samples < <(awk -v warm="$warm" '
  $1 >= 1 && first == "" { first = $2 }
  $1 >= warm { n++; if (n == 1) { at_warm = $2; fd_warm = $3 }
               if (min == "" || $2 < min) min = $2; if ($2 > max) max = $2; if ($3 > fdmax) fdmax = $3 }
  { last = $2 }
  END { print first + 0, at_warm + 0, min + 0, max + 0, last + 0, fd_warm + 0, fdmax + 0, n + 0 }' "$work/samples")
echo "soak: $steps steps in $seconds s, $classified classified, $offsets one-face steps without a feature (offsets out)"
echo "soak: RSS at the first step ${first_rss} kB, at warm-up (step $warm) ${warm_rss} kB, after it ${rss_min}..${rss_max} kB over $samples samples, at the end ${last_rss} kB"
echo "soak: open fds at warm-up ${fd_warm}, most after it ${fd_max}"
[ "$samples" -ge 2 ] || fail "too few samples after warm-up to judge memory"
[ $(( rss_max - rss_min )) -le 1024 ] || fail "resident memory grew by $(( rss_max - rss_min )) kB after warm-up"
[ "$fd_max" -le "$fd_warm" ] || fail "file descriptors grew from $fd_warm to $fd_max"
echo "soak: ok"
