# Waits shared by the checks that drive the real program's window. They use the
# caller's $pid (the program), $title (its window's name), $work (its output
# files) and fail().

# wait_for_window NAME: until the window titled $title is there (10 s at most).
wait_for_window() {
  local name="$1"
  for _ in $(seq $((100 * ${SMILE_TIME_SCALE:-1}))); do
    if xwininfo -name "$title" >/dev/null 2>&1; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "$name: ended before its window opened: $(cat "$work/$name.err")"
    sleep 0.1
  done
  fail "$name: no window titled \"$title\""
}

# wait_for_viewable NAME: until the window titled $title is mapped on the screen,
# so that focus and key presses reach it (10 s at most).
wait_for_viewable() {
  local name="$1"
  for _ in $(seq $((100 * ${SMILE_TIME_SCALE:-1}))); do
    if xwininfo -name "$title" 2>/dev/null | grep -q "Map State: IsViewable"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "$name: ended before its window was shown: $(cat "$work/$name.err")"
    sleep 0.1
  done
  fail "$name: the window titled \"$title\" was not shown within 10 s"
}

# wait_for_output NAME TEXT: until $work/NAME.out holds exactly TEXT (10 s at most);
# fails naming what it holds.
wait_for_output() {
  local name="$1" text="$2"
  for _ in $(seq $((100 * ${SMILE_TIME_SCALE:-1}))); do
    [ "$(cat "$work/$name.out")" = "$text" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "$name: ended while its output was \"$(cat "$work/$name.out")\""
    sleep 0.1
  done
  fail "$name: standard output holds \"$(cat "$work/$name.out")\" 10 s on, not \"$text\""
}

# wait_for_exit: until $pid ends (10 s at most); sets exit_status, empty when it runs on.
wait_for_exit() {
  exit_status=""
  for _ in $(seq $((100 * ${SMILE_TIME_SCALE:-1}))); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; exit_status=$?; return 0; fi
    sleep 0.1
  done
}
