# Judges the soak's readings of one smile-replay run: resident memory and open
# file descriptors, sampled while it ran.
#   awk -v steps=STEPS -v warm=WARM -f judge_samples.awk SAMPLES
# SAMPLES: one line per reading, "STEPS_DONE RSS_KB OPEN_FDS"; STEPS_DONE is the
# number of CSV rows written when the reading was taken (-1 before the header).
# smile-replay writes a row as each step ends (its output is line-buffered), so a
# reading with STEPS_DONE < STEPS - 1 was taken during the run. Readings from the
# last step on are the program ending (memory falls as it frees): they are not
# compared with the rest.
# Only readings from step WARM on are judged, like with like:
#   memory: no reading lies more than 1024 kB above the first one (a fall is
#           never growth, nor a climb back to where memory was);
#   fds:    no reading holds more descriptors than the first one.
# Prints the summary lines "soak: ..."; the last line is "soak: FAIL: ..." (exit
# status 1) or nothing more (status 0).
{
    done_steps = $1; rss = $2; fds = $3
    if (done_steps >= 1 && first_rss == "") first_rss = rss
    if (done_steps >= steps - 1) { ending++; if (end_rss == "" || rss < end_rss) end_rss = rss; next }
    if (done_steps < warm) next
    n++
    if (n == 1) { warm_rss = rss; warm_at = done_steps; warm_fds = fds }
    if (min == "" || rss < min) min = rss
    if (rss > max) { max = rss; max_at = done_steps }
    if (fds > fd_max) fd_max = fds
}
END {
    printf "soak: RSS at the first step %d kB, at warm-up (step %d) %d kB, during the run after it %d..%d kB over %d readings\n", \
        first_rss, warm, warm_rss, min, max, n
    if (ending > 0)
        printf "soak: %d readings as the program ended, not judged (lowest %d kB)\n", ending, end_rss
    printf "soak: open fds at warm-up %d, most after it %d\n", warm_fds, fd_max
    if (n < 2) { print "soak: FAIL: too few readings after warm-up to judge memory (" n ")"; exit 1 }
    if (max - warm_rss > 1024) {
        printf "soak: FAIL: resident memory rose by %d kB after warm-up (%d kB at step %d, %d kB at step %d)\n", \
            max - warm_rss, warm_rss, warm_at, max, max_at
        exit 1
    }
    if (fd_max > warm_fds) { printf "soak: FAIL: file descriptors grew from %d to %d\n", warm_fds, fd_max; exit 1 }
}
