#!/usr/bin/env bash
# Runs the real smile-detector on the demo clip and drives it as a user would:
# train neutral, train smile, watch the verdicts follow the clip, toggle the face
# boxes, end with Esc. It runs with --verdicts: the lines on standard output must
# follow the clip's blocks too, and be verdicts alone (the size line goes to
# standard error). Then again on one still picture given as the
# camera: the pictures follow each press of space in turn, trained and
# recognising on it. Last, the demo with space pressed too early: the screen
# says that the training did not take, and r trains again. What fills the screen is told by screen-probe.
#   run_e2e.sh BUILD_DIR SCREEN_PROBE
set -uo pipefail

build="$1"
probe="$2"
title="instructions: esc = end program"

fail() { echo "e2e: FAIL: $*" >&2; exit 1; }
note() { echo "e2e: $(date +%T.%N | cut -c1-12) $*"; }

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY"
command -v xdotool >/dev/null || fail "xdotool is not installed (bash tools/setup.sh test installs it)"
[ -e "$build/demo/000.png" ] || fail "no demo clip in $build/demo"

cd "$build"
log="$(mktemp)"
still="$(mktemp --suffix=.png)"
# Standard output's and standard error's lines, each after the moment it arrived here.
stamped="$(mktemp)"
stamped_err="$(mktemp)"
pid=""
trap 'kill "$pid" 2>/dev/null; rm -f "$log" "$still" "$stamped" "$stamped_err"' EXIT

# start_program ARGS...: smile-detector started with ARGS; sets pid, window and launch.
start_program() {
    launch="$(date +%s.%N)"
    ./smile-detector "$@" > >(while IFS= read -r line; do echo "$(date +%s.%N) $line"; done >"$stamped") \
        2> >(while IFS= read -r line; do echo "$(date +%s.%N) $line" >>"$stamped_err"; echo "$line"; done >"$log") &
    pid=$!
    # Looked for every 10 ms, so its size is read as soon as it is there.
    window=""
    for _ in $(seq 3000); do
        window="$(xdotool search --name "$title" 2>/dev/null | head -n 1)"
        [ -n "$window" ] && break
        sleep 0.01
    done
    [ -n "$window" ] || fail "no window titled \"$title\""
    window_size="$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ { print $2 }')"
    # The window opens at the screen's size: with no window manager full screen comes
    # only inside the main loop, and the first picture must not sit in a corner.
    screen_size="$(xdpyinfo | awk '/dimensions:/ { print $2; exit }')"
    [ "$window_size" = "$screen_size" ] || fail "the window opened at $window_size, not the screen's $screen_size"
    note "the window opened at the screen's size, $window_size"
}

# end_with_escape: Esc ends the program with status 0.
end_with_escape() {
    press Escape
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "smile-detector still runs after Esc"
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "Esc ended smile-detector with status $status"
    note "Esc: exit status 0"
}

# The latest screen reading: picture, distance, red pixel count, leftmost red column.
picture="" red=0 red_left=-1
read_screen() {
    kill -0 "$pid" 2>/dev/null || fail "smile-detector ended early: $(tr '\n' ' ' <"$log")"
    read -r picture _ red red_left < <("$probe" "$build") || fail "screen-probe failed"
}

press() {
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key "$1"
    note "pressed $1"
}

# wait_until SECONDS DESCRIPTION CONDITION...: reads the screen until CONDITION holds.
wait_until() {
    local seconds="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -le "$deadline" ]; do
        read_screen
        if "$@"; then
            note "$what ($picture, red $red at $red_left)"
            return 0
        fi
        sleep 0.2
    done
    fail "$what: not within ${seconds}s (screen shows $picture, red $red at $red_left)"
}

showing() { [ "$picture" = "$1" ]; }
boxes_shown() { [ "$red" -gt 0 ]; }
boxes_hidden() { [ "$red" -eq 0 ]; }
# The clip's smiling frames sit 40 pixels right of its neutral ones.
in_smile_block() { boxes_shown && awk -v l="$red_left" -v n="$neutral_left" 'BEGIN { exit !(l > n + 0.06) }'; }

# follow SECONDS FROM PASSING TO: after a press, the screen goes from picture FROM
# through PASSING to TO, and shows nothing else. Read without a pause, so
# PASSING (the 20 frames being taken, under a second) is seen.
follow() {
    local deadline=$((SECONDS + $1)) from="$2" passing="$3" to="$4" seen=0
    while [ "$SECONDS" -le "$deadline" ]; do
        read_screen
        case "$picture" in
        "$from") [ "$seen" -eq 0 ] || fail "back to $from after $passing" ;;
        "$passing") seen=$((seen + 1)) ;;
        "$to")
            [ "$seen" -gt 0 ] || fail "$to came without $passing before it"
            note "$from, $passing ($seen readings), $to"
            return 0
            ;;
        *) fail "$picture on the way from $from to $to" ;;
        esac
    done
    fail "not $to within $1 s of the press (screen shows $picture)"
}

# For awk: the clip's expression at second c of it, "frown" for its neutral face:
# neutral until 8.33 s, smile until 15 s, then 3.33 s blocks from neutral, the
# last (a smile) from 31.67 s.
clip_expression='
function expression(c) {
    if (c < 250 / 30) return "frown"
    if (c < 450 / 30) return "smile"
    if (c >= 950 / 30) return "smile"
    return int((c - 450 / 30) / (100 / 30)) % 2 == 0 ? "frown" : "smile"
}
'

SMILE_CAMERA="$build/demo/%03d.png" start_program --verdicts
wait_until 30 "start: neutral message" showing neutral_message.bmp

press f
wait_until 10 "f shows the face boxes" boxes_shown
neutral_left="$red_left"
in_smile_block && fail "the clip is past its neutral block already"

# Space held for 1.5 s, through X's key repeat: one phase on, no more.
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool keydown space
note "space down"
sleep 1.5
xdotool keyup space
note "space up after 1.5 s"
wait_until 30 "neutral training done: smile message" showing smile_message.bmp
sleep 1
read_screen
showing smile_message.bmp || fail "held space ran on past the neutral training: $picture"

wait_until 60 "clip reaches its smiling block" in_smile_block
sleep 0.5
press space
wait_until 30 "smile training done: training completed" showing training_completed.bmp

# Classifying: each reading's verdict must match the block the boxes say.
press space
stage=0  # looking for: 0 smile, 1 frown, 2 smile again
right=0 wrong=0
deadline=$((SECONDS + 90))
while [ "$stage" -lt 3 ] && [ "$SECONDS" -le "$deadline" ]; do
    read_screen
    if showing smile.bmp || showing frown.bmp; then
        if in_smile_block; then expected=smile.bmp; else expected=frown.bmp; fi
        if [ "$picture" = "$expected" ]; then right=$((right + 1)); else wrong=$((wrong + 1)); fi
        want=smile.bmp
        [ "$stage" -eq 1 ] && want=frown.bmp
        if [ "$picture" = "$want" ] && [ "$picture" = "$expected" ]; then
            note "verdict $picture in its block"
            stage=$((stage + 1))
        fi
    fi
    sleep 0.2
done
note "verdicts: $right matched the clip, $wrong did not"
[ "$stage" -eq 3 ] || fail "did not see smile, frown, smile as the clip alternates (stage $stage)"
[ $((wrong * 5)) -le "$right" ] || fail "too many verdicts against the clip: $wrong of $((right + wrong))"

# The clip's time: its first frame came with the frame size line, on standard error.
clip_start="$(awk -v l="$launch" '$2 " " $3 " " $4 " " $5 " " $6 == "320 240 cmos_width and cmos_height" { printf "%.3f", $1 - l; exit }' "$stamped_err")"
[ -n "$clip_start" ] || fail "no frame size line on standard error: $(cat "$log")"
# The clip ends at 33.33 s and holds its last frame: a second later "none".
until awk -v l="$launch" -v c="$clip_start" -v now="$(date +%s.%N)" 'BEGIN { exit !(now - l - c > 35.5) }'; do
    read_screen
    sleep 0.5
done
note "the clip has ended"

press f
wait_until 10 "f hides the face boxes" boxes_hidden
end_with_escape
# The last lines reach the file once the program's output has closed.
sleep 0.5
# --verdicts: one line per change and nothing else, each out at
# once, and every change within 0.33 s of the clip's block edges: neutral until
# 8.33 s, smile until 15 s, then 3.33 s blocks from neutral, the last (a smile)
# from 31.67 s to the end at 33.33 s; "none" a second after the last frame. The
# clip's first frame came at the latest with the size line: the edges' offset
# from the lines may lie no later than that.
sed 's/^/e2e: stdout: /' "$stamped"
awk -v l="$launch" -v c0="$clip_start" "$clip_expression"'
function bad(what) { print "e2e: FAIL: --verdicts: " what > "/dev/stderr"; failed = 1 }
{
    n++
    if (NF != 3 || $2 !~ /^[0-9]+\.[0-9][0-9][0-9]$/ || $3 !~ /^(smile|frown|none)$/) { bad("line " $0); next }
    late = $1 - l - $2
    if (late < -0.05 || late > 0.3) bad(sprintf("%s %s reached the pipe %.3f s after its time", $2, $3, late))
    if ($2 + 0 < t[n - 1] || $3 == v[n - 1]) bad("not a change: " $2 " " $3 " after " t[n - 1] " " v[n - 1])
    t[n] = $2 + 0; v[n] = $3
}
END {
    if (n < 2) bad("fewer than two verdict lines")
    # The clip'"'"'s start on the program'"'"'s clock: the median of the changes'"'"' offsets
    # from their nearest block edge.
    m = 0
    for (i = 2; i <= n; i++) {
        if (v[i] == "none") continue
        k = int((t[i] - c0 - 450 / 30) / (100 / 30) + 0.5)
        offset[++m] = t[i] - (450 + 100 * k) / 30
    }
    if (m < 4) bad("recognition began too late to see four block edges: " m)
    for (i = 1; i <= m; i++)
        for (j = i + 1; j <= m; j++)
            if (offset[j] < offset[i]) { x = offset[i]; offset[i] = offset[j]; offset[j] = x }
    start = offset[int((m + 1) / 2)]
    if (start < 0 || start > c0 + 0.05)
        bad(sprintf("the lines put the clip'"'"'s start at %.3f s, the size line came at %.3f s", start, c0))
    nones = 0
    for (i = 1; i <= n; i++) {
        c = t[i] - start
        if (v[i] == "none") {
            if (c < 1000 / 30 + 1 - 0.33 || c > 1000 / 30 + 1 + 0.5) bad(sprintf("none at %.2f s of the clip", c))
            nones++
        } else if (v[i] != expression(c) && v[i] != expression(c + 0.33))
            bad(sprintf("%s at %.2f s of the clip, in a %s block", v[i], c, expression(c)))
    }
    if (nones != 1) bad(nones " none lines, one expected")
    # Every block edge after recognition began has its line within 0.33 s.
    edges = 0
    for (k = 450; k <= 950; k += 100) {
        e = k / 30
        if (e < t[1] - start + 0.33) continue
        found = 0
        for (i = 2; i <= n; i++)
            if (v[i] == expression(e + 0.01) && t[i] - start >= e - 0.33 && t[i] - start <= e + 0.33) found = 1
        if (!found) bad(sprintf("no %s line within 0.33 s of the edge at %.2f s", expression(e + 0.01), e))
        edges++
    }
    if (!failed)
        printf "e2e: --verdicts: %d lines, %d block edges each within 0.33 s; clip from %.3f s (size line %.3f s)\n",
            n, edges, start, c0
    exit failed
}' "$stamped" || fail "--verdicts lines do not follow the clip"

# One still picture of the clip as the camera: a new frame every 1/30 s, so the
# face is found on every frame and each training completes.
cp "$build/demo/100.png" "$still"
start_program --camera "$still"
wait_until 30 "still: neutral message" showing neutral_message.bmp
press f
wait_until 10 "still: f shows the face box" boxes_shown
press f
wait_until 10 "still: f hides it again" boxes_hidden
press space
follow 30 neutral_message.bmp taking_neutral.bmp smile_message.bmp
sleep 1
press space
follow 30 smile_message.bmp taking_smile.bmp training_completed.bmp
sleep 1
press space
# One picture for both classes cannot tell a smile: the screen says so, and one
# more press goes on with this training's verdicts all the same.
wait_until 30 "still: the training did not take" showing training_failed.bmp
sleep 1
press space
wait_until 30 "still: a verdict" eval 'showing smile.bmp || showing frown.bmp'
sleep 1
read_screen
showing smile.bmp || showing frown.bmp || fail "still: the verdict gave way to $picture"
end_with_escape

# at_second S: waits until S seconds after the launch.
at_second() {
    local left
    left="$(awk -v l="$launch" -v s="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.3f", l + s - now }')"
    awk -v w="$left" 'BEGIN { exit !(w > 0) }' && sleep "$left"
    return 0
}

# Space pressed too early on the demo, at 1, 3 and 5 s (each at least a second
# after the last), all in its neutral block: both classes are of a relaxed face,
# so the screen says the training did not take (in place of the verdicts) and
# the console names r. Then r, and a training as the README says to train again
# (the first press in a relaxed stretch, 15-18.3 s, the second in the smile after
# it, 18.3-21.7 s, then the third) gives verdicts that follow the clip.
: >"$stamped"
: >"$stamped_err"
SMILE_CAMERA="$build/demo/%03d.png" start_program --verdicts
wait_until 30 "early presses: neutral message" showing neutral_message.bmp
last_press=0
for second in 1 3 5; do
    at_second "$second"
    awk -v l="$last_press" -v now="$(date +%s.%N)" 'BEGIN { exit !(now - l < 1) }' && sleep 1
    press space
    last_press="$(date +%s.%N)"
done
wait_until 30 "a training that did not take: its picture" showing training_failed.bmp
grep -q "^training: this training cannot tell a smile: .*Press r to train again" "$log" ||
    fail "no training line naming r: $(cat "$log")"
sleep 1
read_screen
showing training_failed.bmp || fail "the failed training's picture gave way to $picture"
[ ! -s "$stamped" ] || fail "verdicts of a training that did not take: $(cat "$stamped")"
press r
wait_until 10 "r: the first instruction again" showing neutral_message.bmp
retrained="$(date +%s.%N)"
at_second 15.8
press space
follow 30 neutral_message.bmp taking_neutral.bmp smile_message.bmp
at_second 19.8
press space
wait_until 30 "trained again: training completed" showing training_completed.bmp
press space
wait_until 30 "trained again: a verdict" eval 'showing smile.bmp || showing frown.bmp'
# Until the clip has shown two more edges (neutral to smile at 25 s, and back at 28.3 s).
at_second 30
end_with_escape
sleep 0.5
sed 's/^/e2e: retrained: stdout: /' "$stamped"
clip_start="$(awk -v l="$launch" '$2 " " $3 " " $4 " " $5 " " $6 == "320 240 cmos_width and cmos_height" { printf "%.3f", $1 - l; exit }' "$stamped_err")"
[ -n "$clip_start" ] || fail "retrained: no frame size line on standard error"
# Each verdict is the clip's at its time, or within 0.4 s of an edge (its lag, and
# the clip's start known to the size line); frown, smile and frown again in turn.
awk -v l="$launch" -v c0="$clip_start" -v r="$retrained" "$clip_expression"'
function bad(what) { print "e2e: FAIL: retrained: " what > "/dev/stderr"; failed = 1 }
{
    n++
    if ($1 < r) bad("a verdict before r: " $2 " " $3)
    c = $2 - c0
    if ($3 != expression(c) && $3 != expression(c - 0.4) && $3 != expression(c + 0.4))
        bad(sprintf("%s at %.2f s of the clip, in a %s block", $3, c, expression(c)))
    seq = seq " " $3
}
END {
    if (seq !~ /frown smile frown/) bad("not frown, smile, frown in turn:" seq)
    if (!failed) printf "e2e: retrained: %d verdict lines, each the clip'"'"'s\n", n
    exit failed
}' "$stamped" || fail "the verdicts after training again do not follow the clip"
echo "e2e: PASS"
