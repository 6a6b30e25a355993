# Sourced by demo.sh and test.sh: timing, logged steps and compact progress.
# Every command's full output goes to a log file; the terminal gets one line
# per step, a few progress lines per build or test run, and on failure the
# failing part of the log.

# Seconds since the epoch.
now() { date +%s; }

# "5 min 50 s", "42 s".
duration_text() {
    local seconds=$1
    if ((seconds >= 60)); then
        printf '%d min %d s' $((seconds / 60)) $((seconds % 60))
    else
        printf '%d s' "$seconds"
    fi
}

# logged LOG COMMAND...: runs the command with its output appended to LOG.
logged() {
    local log=$1
    shift
    "$@" >>"$log" 2>&1
}

# Reads ninja's or CTest's output and prints LABEL's progress: on a terminal
# one line rewritten in place, otherwise a line at every STEPS-th part of the
# way (default 10). CTest's failing tests are printed as they happen. No line
# is longer than 200 characters.
#   progress_filter LABEL building|tests [STEPS]
progress_filter() {
    local tty=0
    if [ -t 1 ]; then tty=1; fi
    awk -v label="$1" -v what="$2" -v parts="${3:-10}" -v tty="$tty" '
        function show(done, total,    part) {
            if (tty) {
                printf "\r%s: %s %d of %d\033[K", label, what, done, total
                shown = 1
            } else {
                part = int(done * parts / total)
                if (part > last) {
                    last = part
                    printf "%s: %s %d of %d\n", label, what, done, total
                }
            }
            fflush()
        }
        BEGIN { last = -1 }
        # ninja: "[12/345] Building CXX object ..."
        what == "building" && match($0, /^\[[0-9]+\/[0-9]+\]/) {
            split(substr($0, 2, RLENGTH - 2), n, "/")
            if (n[1] > 0 && n[2] > 0) show(n[1] + 0, n[2] + 0)
            next
        }
        # CTest: " 12/345 Test  #7: name ......   Passed    0.10 sec"
        what == "tests" && match($0, /^ *[0-9]+\/[0-9]+ Test +#/) {
            split($1, n, "/")
            if ($0 ~ /\*\*\*(Failed|Exception|Timeout|Not Run)/ && $0 !~ /\(Disabled\)/) {
                if (tty && shown) printf "\n"
                line = $0
                sub(/^ */, "", line)
                gsub(/ \.+ */, " ", line)
                printf "%s: FAILED %s\n", label, substr(line, 1, 160)
                shown = 0
            }
            if (n[2] > 0) show(n[1] + 0, n[2] + 0)
            next
        }
        /^ninja: no work to do/ { printf "%s: up to date\n", label; fflush() }
        END { if (tty && shown) printf "\n" }'
}

# build_with_progress LABEL LOG COMMAND...: runs a build command (cmake
# --build), its output appended to LOG, showing its progress; returns the
# command's status.
build_with_progress() {
    local label=$1 log=$2
    shift 2
    "$@" 2>&1 | tee -a "$log" | progress_filter "$label" building
    return "${PIPESTATUS[0]}"
}

# show_failure LOG: the first errors of a failed build or command, lines cut to
# 200 characters.
show_failure() {
    local log=$1
    if grep -q '^FAILED: ' "$log"; then
        grep -A 25 -m 3 '^FAILED: ' "$log" | grep -v '^\[[0-9]*/[0-9]*\] ' | cut -c 1-200
    else
        tail -n 40 "$log" | cut -c 1-200
    fi
    echo "(the whole output: $log)"
}
