#!/usr/bin/env bash
# The soak's own checks, without a display: how judge_samples.awk judges readings
# (a table of made-up runs, one of them the shape of real runs whose memory falls
# as they end), and the usage line for arguments run_soak.sh cannot use.
#   bash tests/soak/check_judge.sh
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
failures=0
bad() { echo "judge: FAIL: $*" >&2; failures=$((failures + 1)); }

# readings FROM TO EVERY RSS FDS: one reading every EVERY steps, flat RSS.
readings() { for (( s = $1; s < $2; s += $3 )); do echo "$s $4 $5"; done; }

# judge NAME WANT(ok|FAIL) EXPECTED_TEXT: judges the readings on standard input
# for a 3000-step run with warm-up at 1100.
judge() {
  local name="$1" want="$2" text="$3" out status
  out="$(awk -v steps=3000 -v warm=1100 -f "$here/judge_samples.awk")"
  status=$?
  if [ "$want" = ok ]; then
    [ "$status" -eq 0 ] || bad "$name: judged a fault: $(echo "$out" | tail -1)"
  else
    [ "$status" -eq 1 ] || bad "$name: judged sound (status $status), a fault expected"
  fi
  [ -z "$text" ] || echo "$out" | grep -qF -- "$text" || bad "$name: no \"$text\" in: $out"
  echo "judge: $name: $(echo "$out" | tail -1)"
}

# The shape of a real run: flat during the run, memory falling by 5 MB as the
# program frees everything and ends; a judge that reads the fall as growth fails it.
{ echo "-1 1812 4"; readings 9 2999 31 150080 7; echo "2999 150080 7"; echo "2999 147000 6"; echo "3000 144988 5"; } |
  judge "memory falls as the program ends" ok "3 readings as the program ended, not judged"
{ readings 9 2990 31 150080 7; } | judge "flat run" ok "150080..150080 kB"
# Growth before warm-up (the clip is still being read) is not judged.
{ readings 9 1100 31 140000 7; readings 1100 2990 31 150080 7; } | judge "growth during warm-up only" ok ""
# A leak: 1 kB a step after warm-up, 1.9 MB by the end.
for (( s = 9; s < 2999; s += 31 )); do echo "$s $((150000 + (s > 1100 ? s - 1100 : 0))) 7"; done |
  judge "steady leak during the run" FAIL "resident memory rose by"
# Memory falls mid-run and climbs back to where it was: no growth.
{ readings 9 1500 31 150080 7; readings 1500 2000 31 146000 7; readings 2000 2990 31 150080 7; } |
  judge "fall and climb back" ok ""
# Rising above the warm-up reading by just over 1 MB is growth, at 1 MB not.
{ readings 1100 2000 31 150000 7; readings 2000 2990 31 151024 7; } | judge "1024 kB rise" ok ""
{ readings 1100 2000 31 150000 7; readings 2000 2990 31 151025 7; } | judge "1025 kB rise" FAIL "rose by 1025 kB"
{ readings 9 2000 31 150080 7; readings 2000 2990 31 150080 8; } |
  judge "a descriptor more" FAIL "file descriptors grew from 7 to 8"
# Descriptors closed as the program ends are not a fault either.
{ readings 9 2999 31 150080 7; echo "3000 149000 3"; } | judge "descriptors closed at the end" ok ""
{ readings 9 1100 31 150080 7; echo "1200 150080 7"; echo "3000 140000 5"; } |
  judge "one reading after warm-up" FAIL "too few readings"

# Arguments run_soak.sh cannot use: a usage line on standard error, status 2, at once.
usage_case() {  # usage_case NAME ARGS...
  local name="$1" out status
  shift
  out="$(DISPLAY= timeout 10 bash "$here/run_soak.sh" "$@" 2>&1 >/dev/null)"
  status=$?
  [ "$status" -eq 2 ] || bad "run_soak $name: status $status, 2 expected: $out"
  echo "$out" | grep -q '^usage: bash tests/soak/run_soak.sh \[STEPS \[BUILD_DIR\]\]' || bad "run_soak $name: no usage line: $out"
  echo "run_soak: $name: status $status, $(echo "$out" | tail -1)"
}
usage_case "non-numeric steps" many
usage_case "negative steps" -5
usage_case "steps with a suffix" 3000x
usage_case "too few steps" 1199
usage_case "no steps at all" 0
usage_case "no such build directory" 3000 /nonexistent/build
usage_case "three arguments" 3000 /tmp extra

[ "$failures" -eq 0 ] || { echo "judge: $failures failures" >&2; exit 1; }
echo "judge: ok"
