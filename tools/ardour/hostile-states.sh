#!/usr/bin/env bash
# Opens Ardour 7.3 sessions whose stored tramlo component state was replaced by
# hostile bytes, headless (ardour7-lua), and records how each open ends and how
# long it takes, against the same session left as the plug-in saved it.
#
#   tools/ardour/hostile-states.sh BUNDLE [--runs N] [--limit SECONDS]
#                                  [--cases "plain trailer-past ..."]
#                                  [--out DIR] [--backtrace]
#
#   BUNDLE       a tramlo.vst3 folder (the folder must keep that name)
#   --runs       opens per case, each a fresh process on a fresh copy (3)
#   --limit      seconds before an open is killed (200)
#   --cases      plain and the cases of craft-state.py (all)
#   --out        where results.tsv, summary.txt and the logs go
#                (build/ardour/hostile-<time>)
#   --backtrace  run each case that died by a signal once more under gdb and
#                keep the innermost frames
#
# Every run has its own temporary HOME (Ardour config with the dummy backend,
# plug-in path and cache for BUNDLE only). Status is "ok", "SIG<name>",
# "timeout" (killed at --limit) or "exit N"; open_s is the time load_session
# took where the open finished, wall_s the whole process.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/lib.sh"

runs=3 limit=200 cases="plain trailer-past prop-count deep size-max" out="" backtrace=0
[ $# -ge 1 ] || { sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
bundle=$1; shift
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --limit) limit=$2; shift 2 ;;
        --cases) cases=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --backtrace) backtrace=1; shift ;;
        *) echo "hostile-states: unknown option $1" >&2; exit 2 ;;
    esac
done
ardour_check_bundle "$bundle" || exit 2
bundle=$(cd "$bundle" && pwd)
out=${out:-$repo/build/ardour/hostile-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out/logs" || exit 1
out=$(cd "$out" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tramlo-ardour.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# One template HOME and session; every run gets fresh copies of both.
ardour_home "$work/home" "$bundle" || exit 1
ardour_session "$work/home" "$work/session" tramlo || exit 1
for c in $cases; do
    [ "$c" = plain ] && continue
    python3 "$here/craft-state.py" "$work/session/tramlo.ardour" "$work/session/$c.ardour" "$c" \
        >>"$out/crafted.txt" || exit 1
done
{
    echo "bundle: $bundle"
    echo "tramlo.so sha256: $(sha256sum "$bundle/Contents/x86_64-linux/tramlo.so" | cut -d' ' -f1)"
    echo "ardour: $(ardour7-lua --version 2>&1 | head -1)"
    echo "runs: $runs, limit: ${limit} s, date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    cat "$out/crafted.txt"
} >"$out/summary.txt"


printf 'case\trun\tstatus\twall_s\topen_s\n' >"$out/results.tsv"
for c in $cases; do
    snapshot=$c; [ "$c" = plain ] && snapshot=tramlo
    for r in $(seq "$runs"); do
        rm -rf "$work/run"; mkdir "$work/run"
        cp -a "$work/home" "$work/run/home"
        cp -a "$work/session" "$work/run/session"
        log="$out/logs/$c-$r.log"
        t0=$(date +%s%N)
        # (the braces keep the shell's own "Segmentation fault" line out of the output)
        { HOME="$work/run/home" timeout -k 10 "$limit" \
            ardour7-lua "$here/open-session.lua" "$work/run/session" "$snapshot" >"$log" 2>&1; } 2>/dev/null
        rc=$?
        t1=$(date +%s%N)
        status=$(ardour_status_of "$rc")
        open_us=$(sed -n 's/^open-us //p' "$log")
        if [ "$status" = ok ] && ! grep -q "^processor .* tramlo" "$log"; then
            status="ok-no-processor"
        fi
        wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
        open=$([ -n "$open_us" ] && awk -v u="$open_us" 'BEGIN { printf "%.2f", u / 1e6 }' || echo -)
        printf '%s\t%s\t%s\t%s\t%s\n' "$c" "$r" "$status" "$wall" "$open" >>"$out/results.tsv"
        printf '%-13s run %s: %-16s wall %7s s  open %7s s\n' "$c" "$r" "$status" "$wall" "$open"
    done
done

if [ "$backtrace" = 1 ] && command -v gdb >/dev/null; then
    for c in $(awk -F'\t' 'NR > 1 && $3 ~ /^SIG/ { print $1 }' "$out/results.tsv" | sort -u); do
        rm -rf "$work/run"; mkdir "$work/run"
        cp -a "$work/home" "$work/run/home"
        cp -a "$work/session" "$work/run/session"
        HOME="$work/run/home" LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 \
            ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7 \
            timeout -k 10 "$limit" gdb -nx -batch -ex run -ex "bt 12" -ex "bt -6" \
            --args /usr/lib/ardour7/luasession "$here/open-session.lua" "$work/run/session" "$c" \
            2>&1 | grep -E '^(#|Thread .* received signal|Program received)' >"$out/logs/$c-backtrace.txt"
        echo "backtrace of $c: $out/logs/$c-backtrace.txt"
    done
fi

{
    echo
    awk -F'\t' 'NR > 1 {
        key = $1; n[key]++; st[key] = st[key] (st[key] ? ", " : "") $3
        if ($5 != "-") { o[key] = o[key] (o[key] ? " " : "") $5 }
        w[key] = w[key] (w[key] ? " " : "") $4
        if (!(key in seen)) { seen[key] = 1; order[++k] = key }
    } END {
        for (i = 1; i <= k; i++) {
            key = order[i]
            printf "%-13s %s | wall s: %s | open s: %s\n", key, st[key], w[key], (o[key] ? o[key] : "-")
        }
    }' "$out/results.tsv"
} | tee -a "$out/summary.txt"
echo "results: $out"
