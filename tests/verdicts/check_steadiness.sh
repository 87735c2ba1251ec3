#!/usr/bin/env bash
# The steadiness guard: runs accuracy-report's steady protocol on one dev set and
# holds each of our steadiness figures to the committed table, where lower is
# steadier: boxes per face on a still camera and on still faces under noise, the
# feature's mean span and changes there, and the frames without a feature.
#   check_steadiness.sh BUILD_DIR SET_DIR TABLE
# Fails, naming the set, the figure and both values, when a figure is higher
# than the table's; prints one line per figure when all hold. A lower figure
# passes with a line asking for the table to be updated.
# Status 77 (ctest's skip) when SET_DIR is not there.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: check_steadiness.sh BUILD_DIR SET_DIR TABLE" >&2; exit 2; }
build="$1" set_dir="$2" table="$3"
set_name="$(basename "$set_dir")"
names=(still_boxes noisy_boxes span changes no_feature)

if [ ! -d "$set_dir" ]; then
  echo "steadiness: skipped, no dev set at $set_dir (set SMILE_FACES_DATA when configuring)"
  exit 77
fi

# The table's row: set steady still_boxes noisy_boxes span changes no_feature.
expected="$(awk -v s="$set_name" '$1 == s && $2 == "steady" { print $3, $4, $5, $6, $7 }' "$table")"
if [ -z "$expected" ]; then
  echo "steadiness: $table has no steady row for $set_name" >&2
  exit 1
fi
read -r -a want <<<"$expected"

report="$(mktemp)"
trap 'rm -f "$report" "$report.err"' EXIT
if ! "$build/accuracy-report" --faces-dev "$set_dir" --protocol steady >"$report" 2>"$report.err"; then
  echo "steadiness: accuracy-report failed on $set_name steady:" >&2
  cat "$report.err" >&2
  exit 1
fi

# Our row: set steady ours faces still_boxes(most) noisy_boxes(most) span changes(most) held_span held_changes no_feature
got="$(awk -v s="$set_name" '$1 == s && $2 == "steady" && $3 == "ours" {
  for (i = 5; i <= 8; i++) sub(/\(.*/, "", $i); print $5, $6, $7, $8, $11 }' "$report")"
if [ -z "$got" ]; then
  echo "steadiness: no steady row of ours for $set_name in the report:" >&2
  cat "$report" >&2
  exit 1
fi
read -r -a have <<<"$got"

status=0
for i in "${!names[@]}"; do
  verdict="$(awk -v g="${have[$i]}" -v w="${want[$i]}" 'BEGIN { print (g > w) ? "WORSE" : (g < w) ? "better" : "holds" }')"
  case "$verdict" in
    WORSE) echo "steadiness: WORSE $set_name ${names[$i]} ${have[$i]}, the table ${want[$i]}" >&2; status=1 ;;
    better) echo "steadiness: better $set_name ${names[$i]} ${have[$i]}, the table ${want[$i]}: update $table" ;;
    *) echo "steadiness: holds $set_name ${names[$i]} ${have[$i]}" ;;
  esac
done
exit $status
