#!/usr/bin/env bash
# The verdict guard: runs accuracy-report on one dev set and protocol and holds
# our balanced accuracy and our frames without a verdict to the committed table.
#   check_verdicts.sh BUILD_DIR SET_DIR PROTOCOL TABLE
# Fails, naming the set, the protocol and both figures, when a figure is worse
# than the table's; prints one line per figure when all hold. A figure better
# than the table's passes with a line asking for the table to be updated.
# Status 77 (ctest's skip) when SET_DIR is not there: the dev sets are not part
# of the repository, and a user's machine has none.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: check_verdicts.sh BUILD_DIR SET_DIR PROTOCOL TABLE" >&2; exit 2; }
build="$1" set_dir="$2" protocol="$3" table="$4"
set_name="$(basename "$set_dir")"

if [ ! -d "$set_dir" ]; then
  echo "verdicts: skipped, no dev set at $set_dir (set SMILE_FACES_DATA when configuring)"
  exit 77
fi

# The table's row: set protocol smile neutral no_verdict.
expected="$(awk -v s="$set_name" -v p="$protocol" '$1 == s && $2 == p { print $3, $4, $5 }' "$table")"
if [ -z "$expected" ]; then
  echo "verdicts: $table has no row for $set_name $protocol" >&2
  exit 1
fi
read -r want_smile want_neutral want_none <<<"$expected"

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
# The report's own progress lines go to stderr; only its failure is shown.
if ! "$build/accuracy-report" --faces-dev "$set_dir" --protocol "$protocol" >"$report" 2>"$report.err"; then
  echo "verdicts: accuracy-report failed on $set_name $protocol:" >&2
  cat "$report.err" >&2
  rm -f "$report.err"
  exit 1
fi
rm -f "$report.err"

# The summary row of ours: set protocol who people bal. smile neutral no-verdict ...
got="$(awk -v s="$set_name" -v p="$protocol" '$1 == s && $2 == p && $3 == "ours" { print $6, $7, $8 }' "$report")"
if [ -z "$got" ]; then
  echo "verdicts: no summary row of ours for $set_name $protocol in the report:" >&2
  cat "$report" >&2
  exit 1
fi
read -r got_smile got_neutral got_none <<<"$got"
got_none="${got_none%%/*}"

# Balanced accuracy from the counts, exactly: the mean of the two classes' shares,
# compared as fractions (smile_ok * neutral_n + neutral_ok * smile_n over
# smile_n * neutral_n, the denominators being the same frames each time).
balanced() {  # balanced SMILE_OK/N NEUTRAL_OK/N: prints the mean share to 4 places
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, s, "/"); split(b, n, "/");
    printf "%.4f", (s[1] / s[2] + n[1] / n[2]) / 2 }'
}
numerator() {  # the balanced accuracy's numerator over the product of the totals
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, s, "/"); split(b, n, "/"); printf "%d", s[1] * n[2] + n[1] * s[2] }'
}
totals() {
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, s, "/"); split(b, n, "/"); printf "%d %d", s[2], n[2] }'
}

status=0
if [ "$(totals "$got_smile" "$got_neutral")" != "$(totals "$want_smile" "$want_neutral")" ]; then
  echo "verdicts: $set_name $protocol: the report scored $got_smile smiling and $got_neutral neutral frames," \
    "the table $want_smile and $want_neutral: not the same frames" >&2
  exit 1
fi
got_bal="$(balanced "$got_smile" "$got_neutral")"
want_bal="$(balanced "$want_smile" "$want_neutral")"
got_num="$(numerator "$got_smile" "$got_neutral")"
want_num="$(numerator "$want_smile" "$want_neutral")"
if [ "$got_num" -lt "$want_num" ]; then
  echo "verdicts: WORSE $set_name $protocol balanced accuracy $got_bal, the table $want_bal" \
    "(smile $got_smile, neutral $got_neutral; the table $want_smile, $want_neutral)" >&2
  status=1
elif [ "$got_num" -gt "$want_num" ]; then
  echo "verdicts: better $set_name $protocol balanced accuracy $got_bal, the table $want_bal: update $table"
else
  echo "verdicts: holds $set_name $protocol balanced accuracy $got_bal (smile $got_smile, neutral $got_neutral)"
fi
if [ "$got_none" -gt "$want_none" ]; then
  echo "verdicts: WORSE $set_name $protocol frames without a verdict $got_none, the table $want_none" >&2
  status=1
elif [ "$got_none" -lt "$want_none" ]; then
  echo "verdicts: better $set_name $protocol frames without a verdict $got_none, the table $want_none: update $table"
else
  echo "verdicts: holds $set_name $protocol frames without a verdict $got_none"
fi
exit $status
