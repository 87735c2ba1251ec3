#!/usr/bin/env bash
# The real programs started with a standard stream closed (`>&-`, `2>&-`, `<&-`):
# what would be written there is lost, nothing else. The program's window answers
# Esc with status 0 (a closed stream taken by the X connection would carry the
# console lines into the X protocol and hang the window for good), and smile-replay
# runs its steps and ends with status 0.
#   check_closed_streams.sh BUILD_DIR
# SMILE_TIME_SCALE=N stretches every bound N times, for a build that a sanitizer slows.
set -uo pipefail
scale="${SMILE_TIME_SCALE:-1}"

build="$(cd "$1" && pwd)"
title="instructions: esc = end program"
fail() { echo "closed streams: FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/window_waits.sh"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
command -v xdotool >/dev/null || fail "xdotool is not installed (bash tools/setup.sh test installs it)"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# run_closed NAME CLOSED SOURCE: the program on SOURCE with the streams CLOSED
# (out, err, in: any of them, comma-separated) closed; the others to files.
run_closed() {
  local name="$1" closed="$2" source="$3"
  : >"$work/$name.out"
  : >"$work/$name.err"
  (
    cd "$build" || exit 99
    case ",$closed," in *,in,*) exec 0<&- ;; *) exec 0</dev/null ;; esac
    case ",$closed," in *,out,*) exec 1>&- ;; *) exec 1>"$work/$name.out" ;; esac
    case ",$closed," in *,err,*) exec 2>&- ;; *) exec 2>"$work/$name.err" ;; esac
    exec ./smile-detector --camera "$source"
  ) &
  pid=$!
  wait_for_window "$name"
  wait_for_viewable "$name"
  # Time for the first frame (or the failed source's line) to be written.
  sleep 1
  local window
  window="$(xdotool search --name "$title" | head -n 1)"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key Escape
  wait_for_exit
  [ -n "$exit_status" ] || fail "$name: still running 10 s after Esc (stream $closed closed)"
  pid=""
  [ "$exit_status" -eq 0 ] || fail "$name: status $exit_status: $(cat "$work/$name.err")"
  echo "closed streams: $name: Esc ended it with status 0"
}

clip="$build/demo/%03d.png"
run_closed stdout out "$clip"
run_closed stderr err "$clip"
run_closed stdin in "$clip"
run_closed all in,out,err "$clip"
# A source that fails writes its lines at once, on both streams.
run_closed "failed source, stderr" err "$work/nosuchfile.mp4"
run_closed "failed source, stdout" out "$work/nosuchfile.mp4"
grep -q "cannot open video source" "$work/failed source, stdout.err" ||
  fail "failed source, stdout: stderr lost its line: $(cat "$work/failed source, stdout.err")"

# smile-replay keeps its rows on a copy of standard output: a closed one loses them.
for closed in "1>&-" "2>&-"; do
  (cd "$build" && eval "exec ./smile-replay --source '$clip' --frames 3 </dev/null >/dev/null 2>/dev/null $closed")
  status=$?
  [ "$status" -eq 0 ] || fail "smile-replay with $closed: status $status"
  echo "closed streams: smile-replay with $closed: status 0"
done
echo "closed streams: ok"
