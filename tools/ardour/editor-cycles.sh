#!/usr/bin/env bash
# Opens and closes tramlo's editor in Ardour 7.3's own window as a user does, in
# fresh Ardour instances, and records when (if ever) Ardour dies and every X
# error it gets, with the connection it came from (the plug-in's or Ardour's).
#
#   tools/ardour/editor-cycles.sh BUNDLE [--mode close|recreate] [--instances N]
#                                 [--cycles N] [--jobs N] [--limit SECONDS]
#                                 [--focus none|title|editor] [--aside drag|close]
#                                 [--out DIR]
#
#   BUNDLE       a tramlo.vst3 folder (the folder must keep that name)
#   --mode       close:    close the plug-in window with the X of the frame the
#                          window manager draws (a real click), reopen it by a
#                          double-click on the processor in the mixer strip; one
#                          cycle is a close and a reopen (default)
#                recreate: the processor's context menu, "Edit with generic
#                          controls...", then the menu again and "Edit..."; each
#                          destroys the editor window and makes a new one; one
#                          cycle is both
#   --instances  fresh Ardour instances, each with its own HOME, session, Xvfb
#                and openbox (6)
#   --cycles     cycles per instance (100)
#   --focus      before each close (close mode) or each use of the menu
#                (recreate mode), click as a person working in the editor window
#                would: on the left of its title bar (title), or on the editor's
#                empty bottom-left corner (editor); none: no such click (none)
#   --aside      recreate mode: Ardour opens an editor window over the processor
#                box; before the next right-click on the box, drag the window
#                aside by its title bar (drag), or close it with its frame's X
#                (close) (drag)
#   --jobs       instances run at once (1)
#   --limit      seconds an instance may take before it is stopped (1200)
#   --out        results (build/ardour/<mode>-<time>): results.tsv, summary.txt,
#                and per instance Ardour's output, the X error log (symbolized)
#                and screenshots of the editor
#
# Ardour runs with xerrlog.so preloaded (built here from xerrlog.c with cc
# against libX11), which logs each X error with its Display*, codes and a
# backtrace, and which display the plug-in opened. An instance ends "alive"
# (all cycles done, Ardour still running; it is then stopped), "died" (Ardour
# ended by itself: the cycle, the step and its exit status are recorded) or
# "harness" (a window or menu did not appear where and when expected; the
# message and a screenshot say which).
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/lib.sh"

usage() { sed -n '2,46p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

# ---------------------------------------------------------------------------
# One instance, run on its own display (see the end of the file).
# ---------------------------------------------------------------------------
log() { printf '%s %s\n' "$(date +%H:%M:%S)" "$*" >>"$idir/steps.log"; }

ardour_alive() {
    [ -r "/proc/$ardour_pid/stat" ] && ! awk '{ exit ($3 == "Z") ? 0 : 1 }' "/proc/$ardour_pid/stat"
}

finish() { # finish STATUS DETAIL
    local status=$1 detail=$2 rc=-
    if [ "$status" = died ]; then
        wait "$ardour_pid" 2>/dev/null; rc=$?
        detail="$detail; exit status $rc"
        [ "$rc" -gt 128 ] && detail="$detail (SIG$(kill -l $((rc - 128))))"
        local last
        last=$(grep 'X ERROR' "$idir/xerr.log" 2>/dev/null | tail -1 |
            sed -n 's/.*(\([A-Z-]*\) connection.*error_code [0-9]* (\([A-Za-z]*\).*request_code [0-9]* (\([A-Za-z_]*\)).*/\2 on \3, \1 connection/p')
        [ -n "$last" ] && detail="$detail; last X error: $last"
    elif [ -n "${ardour_pid:-}" ] && ardour_alive; then
        kill "$ardour_pid" 2>/dev/null
        for _ in $(seq 50); do ardour_alive || break; sleep 0.2; done
        ardour_alive && kill -9 "$ardour_pid" 2>/dev/null
        wait "$ardour_pid" 2>/dev/null
    fi
    symbolize
    local total plugin host
    total=$(grep -c 'X ERROR' "$idir/xerr.log" 2>/dev/null); total=${total:-0}
    plugin=$(grep -c 'X ERROR.*PLUG-IN connection' "$idir/xerr.log" 2>/dev/null); plugin=${plugin:-0}
    host=$((total - plugin))
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$instance" "$mode" "$status" "$done_cycles" \
        "$plugin" "$host" "$rc" "$detail" >"$idir/result.tsv"
    log "end: $status after $done_cycles cycles: $detail; X errors: $plugin on the plug-in's connection, $host on Ardour's"
    exit 0
}

harness_fail() {
    log "harness: $*"
    import -window root "$idir/shots/harness-failure.png" 2>/dev/null
    if ! ardour_alive; then finish died "Ardour ended while: $*"; fi
    finish harness "$*"
}

# Symbolize the plug-in's frames (backtrace_symbols only knows exported names).
symbolize() {
    [ -s "$idir/xerr.log" ] || return 0
    local so="$bundle/Contents/x86_64-linux/tramlo.so"
    awk -v so="$so" '
        index($0, so "(+0x") {
            off = $0; sub(/.*\(\+/, "", off); sub(/\).*/, "", off)
            cmd = "addr2line -C -f -e \"" so "\" " off; cmd | getline fn; close(cmd)
            print $0 "  " fn; next
        }
        /\(_Z[^+)]*\+0x/ {
            m = $0; sub(/.*\(/, "", m); sub(/\+.*/, "", m)
            cmd = "c++filt " m; cmd | getline fn; close(cmd)
            print $0 "  " fn; next
        }
        { print }' "$idir/xerr.log" >"$idir/xerr-symbolized.log"
}

x() { timeout 10 "$@"; }   # every X tool call is bounded

window_geometry() { # window_geometry ID -> "x y w h" (absolute)
    x xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^  Width:/ { w = $NF } /^  Height:/ { h = $NF }
        END { if (w) print x, y, w, h }'
}

window_viewable() { x xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

move_pointer() { # move without --sync, then wait until X reports the pointer there
    local i
    x xdotool mousemove "$1" "$2"
    for i in $(seq 40); do
        [ "$(x xdotool getmouselocation 2>/dev/null | sed 's/x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/')" = "$1 $2" ] && return 0
        sleep 0.05
    done
    harness_fail "the pointer did not reach $1,$2"
}

shot_of_window() { # shot_of_window ID FILE
    x import -window "$1" "$2" 2>/dev/null || log "screenshot of $1 failed"
}

plugin_windows() { x xdotool search --onlyvisible --name '^Guitar: tramlo' 2>/dev/null; }

wait_for() { # wait_for SECONDS COMMAND...: poll every 0.1 s while Ardour lives
    local end=$((SECONDS + $1)); shift
    while [ "$SECONDS" -le "$end" ]; do
        "$@" && return 0
        ardour_alive || return 1
        sleep 0.1
    done
    return 1
}

# Where the processor box is, from a screenshot of Ardour's window.
find_processor() {
    local geo wx wy pos
    geo=$(window_geometry "$main_window") || return 1
    read -r wx wy _ _ <<<"$geo"
    x import -window "$main_window" -depth 8 "ppm:$work/main.ppm" 2>/dev/null || return 1
    pos=$(python3 "$here/probe.py" processor "$work/main.ppm") || return 1
    read -r proc_x proc_y <<<"$pos"
    proc_x=$((proc_x + wx)); proc_y=$((proc_y + wy))
}

one_new_plugin_window() { # sets editor_window to the one visible editor window not in $1
    local w
    for w in $(plugin_windows); do
        if [ "$w" != "${1:-}" ]; then editor_window=$w; return 0; fi
    done
    return 1
}

double_click_processor() {
    move_pointer "$proc_x" "$proc_y"
    x xdotool click --repeat 2 --delay 80 1
}

close_with_frame_button() { # a real click on the X the window manager draws
    local fx fy fw fh t bx by cr cg cb er eg eb
    frame_of_editor || harness_fail "the editor window went away before the close"
    # Openbox's Clearlooks theme with titleLayout "LC": the close button is the
    # title bar's last 13 x 13 square, 5 px from the frame's right edge.
    bx=$((fx + fw - 11)); by=$((fy + t / 2))
    # The glyph at the centre stands out from the button's face 5 px beside it:
    # light on blue when the window is active, dark on light when it is not.
    x import -window root -crop "11x1+$((bx - 5))+$by" -depth 8 "ppm:$work/button.ppm" 2>/dev/null
    read -r cr cg cb <<<"$(python3 "$here/probe.py" pixel "$work/button.ppm" 5 0)"
    read -r er eg eb <<<"$(python3 "$here/probe.py" pixel "$work/button.ppm" 0 0)"
    local contrast=$(( (${cr:-0} + ${cg:-0} + ${cb:-0}) - (${er:-0} + ${eg:-0} + ${eb:-0}) ))
    if [ "${contrast#-}" -lt 180 ]; then
        x import -window root -crop "60x30+$((bx - 45))+$((by - 15))" "$idir/shots/close-button-probe.png" 2>/dev/null
        harness_fail "no close button glyph at $bx,$by (centre $cr $cg $cb, face $er $eg $eb)"
    fi
    move_pointer "$bx" "$by"
    x xdotool click 1
}

frame_of_editor() { # sets fx fy fw fh t: the frame openbox draws around the editor window
    local geo ax ay w h extents l r b
    geo=$(window_geometry "$editor_window") || return 1
    read -r ax ay w h <<<"$geo"
    extents=$(x xprop -id "$editor_window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,)
    [ -n "$extents" ] || return 1
    read -r l r t b <<<"$extents"
    fx=$((ax - l)); fy=$((ay - t)); fw=$((w + l + r)); fh=$((h + t + b))
}

# Ardour opens a plug-in window centred on the pointer, over the processor box;
# before the next right-click on the box, drag the window aside by its title
# bar as a person would.
drag_editor_aside() {
    local fx fy fw fh t gx gy i
    frame_of_editor || harness_fail "the editor window has no frame to drag"
    [ "$proc_x" -lt "$fx" ] || [ "$proc_x" -ge $((fx + fw)) ] ||
        [ "$proc_y" -lt "$fy" ] || [ "$proc_y" -ge $((fy + fh)) ] && return 0
    gx=$((fx + 60)); gy=$((fy + t / 2))
    local dx=$(( (proc_x - 60) - (fx + fw) ))
    [ $((fx + dx)) -lt 0 ] && dx=$((-fx))
    move_pointer "$gx" "$gy"
    x xdotool mousedown 1
    for i in 1 2 3 4 5; do
        x xdotool mousemove $((gx + dx * i / 5)) "$gy"; sleep 0.05
    done
    move_pointer $((gx + dx)) "$gy"
    x xdotool mouseup 1
    covers_box() { frame_of_editor && [ "$proc_x" -ge "$fx" ] && [ "$proc_x" -lt $((fx + fw)) ] &&
        [ "$proc_y" -ge "$fy" ] && [ "$proc_y" -lt $((fy + fh)) ]; }
    wait_for 5 eval '! covers_box' || harness_fail "dragging the editor window aside did not move it"
    log "dragged the editor window aside by $dx px"
}

focus_click() { # a click that only brings the editor window to the front, as a person's would
    local fx fy fw fh t geo ax ay w h
    case $focus in
        title)
            frame_of_editor || harness_fail "the editor window has no frame"
            move_pointer $((fx + 60)) $((fy + t / 2)) ;;
        editor)
            geo=$(window_geometry "$editor_window") || harness_fail "the editor window went away"
            read -r ax ay w h <<<"$geo"
            move_pointer $((ax + 12)) $((ay + h - 12)) ;;
        *) return 0 ;;
    esac
    x xdotool click 1
    sleep 0.3
}

editor_gone() { ! window_viewable "$editor_window"; }

menu_window() { # the context menu: a visible override-redirect window under the pointer
    local w geo mx my mh
    for w in $(x xdotool search --onlyvisible --classname 'ardour' 2>/dev/null); do
        [ "$w" = "$main_window" ] && continue
        x xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        geo=$(window_geometry "$w") || continue
        read -r mx my _ mh <<<"$geo"
        if [ "$mh" -gt 300 ] && [ "$mx" -le "$proc_x" ] && [ $((mx + 40)) -ge "$proc_x" ]; then
            menu_x=$mx menu_y=$my
            return 0
        fi
    done
    return 1
}

menu_choose() { # menu_choose OFFSET LABEL: right-click the processor, click the item
    local item_y rgb
    move_pointer "$proc_x" "$proc_y"
    x xdotool click 3
    wait_for 10 menu_window || harness_fail "the processor's context menu did not appear"
    item_y=$((menu_y + $1))
    move_pointer $((menu_x + 60)) "$item_y"
    # A person sees the item light up under the pointer before clicking.
    local lit=0 i
    for i in $(seq 20); do
        x import -window root -crop "1x1+$((menu_x + 12))+$item_y" -depth 8 "ppm:$work/item.ppm" 2>/dev/null
        rgb=$(python3 "$here/probe.py" pixel "$work/item.ppm" 0 0)
        read -r ir _ ib <<<"$rgb"
        if [ "${ib:-0}" -ge 150 ] && [ "${ib:-0}" -ge $((${ir:-0} + 40)) ]; then lit=1; break; fi
        sleep 0.1
    done
    if [ "$lit" != 1 ]; then
        x import -window root -crop "400x600+$menu_x+$menu_y" "$idir/shots/menu-probe.png" 2>/dev/null
        harness_fail "the menu item \"$2\" did not light up at y $item_y (pixel $rgb)"
    fi
    x xdotool click 1
}

recreate_editor() { # recreate_editor MENU_OFFSET LABEL WHAT (uses the cycle number $c)
    local old=$editor_window
    focus_click
    if [ "$aside" = close ]; then
        close_with_frame_button
        wait_for 10 editor_gone || harness_fail "cycle $c: the editor window stayed after the close"
        sleep 0.3
        ardour_alive || finish died "cycle $c: after the close before making $3"
    fi
    menu_choose "$1" "$2"
    wait_for 20 one_new_plugin_window "$old" || harness_fail "cycle $c: $3 did not open"
    sleep 0.3
    ardour_alive || finish died "cycle $c: after $3 was made"
    [ "$aside" = drag ] && drag_editor_aside
    return 0
}

run_instance() {
    mkdir -p "$idir/shots"
    work=$(mktemp -d "${TMPDIR:-/tmp}/tramlo-ardour-gui.XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
    done_cycles=0
    log "instance $instance, mode $mode, focus $focus, aside $aside, display $DISPLAY"

    ardour_home "$work/home" "$bundle" || finish harness "no HOME"
    ardour_session "$work/home" "$work/session" tramlo || finish harness "no session"

    XERRLOG="$idir/xerr.log" LD_PRELOAD="$xerrlog" HOME="$work/home" \
        timeout -k 10 "$limit" ardour -n -a "$work/session/tramlo.ardour" >"$idir/ardour.log" 2>&1 &
    ardour_pid=$!

    main_window=""
    find_main() { main_window=$(x xdotool search --onlyvisible --name '^tramlo - Ardour' 2>/dev/null | head -1); [ -n "$main_window" ]; }
    wait_for 120 find_main || harness_fail "Ardour's window did not appear"
    log "Ardour's window: $main_window"
    # Show the mixer (Alt+M switches between editor and mixer) unless it is there.
    if ! wait_for 5 find_processor; then
        x xdotool windowactivate --sync "$main_window"
        x xdotool key alt+m
        wait_for 20 find_processor || harness_fail "no plug-in processor in the mixer"
    fi
    log "processor at $proc_x,$proc_y"

    double_click_processor
    wait_for 30 one_new_plugin_window "" || harness_fail "the editor did not open"
    sleep 1
    shot_of_window "$editor_window" "$idir/shots/editor-first-open.png"
    x import -window root "$idir/shots/screen-first-open.png" 2>/dev/null
    log "editor window $editor_window"
    [ "$mode" = recreate ] && [ "$aside" = drag ] && drag_editor_aside

    local c old
    for c in $(seq "$cycles"); do
        if [ "$mode" = close ]; then
            focus_click
            close_with_frame_button
            wait_for 10 editor_gone || harness_fail "cycle $c: the editor window stayed after the close"
            sleep 0.3
            ardour_alive || finish died "cycle $c: after close $c"
            old=$editor_window
            double_click_processor
            wait_for 20 window_viewable "$old" || harness_fail "cycle $c: the editor did not reopen"
            sleep 0.3
            ardour_alive || finish died "cycle $c: after reopen $c"
        else
            recreate_editor 47 "Edit with generic controls..." "the generic editor"
            [ "$c" = 1 ] && shot_of_window "$editor_window" "$idir/shots/generic-editor.png"
            recreate_editor 29 "Edit..." "the plug-in's editor"
        fi
        done_cycles=$c
        log "cycle $c done"
        case $c in 1|10|50|"$cycles")
            sleep 0.5
            shot_of_window "$editor_window" "$idir/shots/editor-cycle-$c.png"
            [ "$c" = "$cycles" ] && x import -window root "$idir/shots/screen-cycle-$c.png" 2>/dev/null ;;
        esac
    done
    sleep 2
    ardour_alive || finish died "after the last cycle"
    finish alive "all $cycles cycles"
}

# ---------------------------------------------------------------------------
# The driver.
# ---------------------------------------------------------------------------
if [ "${1:-}" = --instance ]; then
    # editor-cycles.sh --instance N MODE CYCLES LIMIT BUNDLE XERRLOG_SO IDIR FOCUS ASIDE
    instance=$2 mode=$3 cycles=$4 limit=$5 bundle=$6 xerrlog=$7 idir=$8 focus=${9:-none}
    aside=${10:-drag}
    run_instance
fi

[ $# -ge 1 ] || usage
bundle=$1; shift
mode=close instances=6 cycles=100 jobs=1 limit=1200 out="" focus=none aside=drag
while [ $# -gt 0 ]; do
    case $1 in
        --mode) mode=$2; shift 2 ;;
        --instances) instances=$2; shift 2 ;;
        --cycles) cycles=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --limit) limit=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --focus) focus=$2; shift 2 ;;
        --aside) aside=$2; shift 2 ;;
        *) usage ;;
    esac
done
case $mode in close|recreate) ;; *) usage ;; esac
case $focus in none|title|editor) ;; *) usage ;; esac
case $aside in drag|close) ;; *) usage ;; esac
ardour_check_bundle "$bundle" || exit 2
bundle=$(cd "$bundle" && pwd)
for tool in Xvfb openbox xdotool xwininfo xprop import cc addr2line python3; do
    command -v "$tool" >/dev/null || { echo "editor-cycles: $tool is missing" >&2; exit 1; }
done
out=${out:-$repo/build/ardour/$mode-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out" && out=$(cd "$out" && pwd) || exit 1
cc -shared -fPIC -O1 -g -o "$out/xerrlog.so" "$here/xerrlog.c" -lX11 -ldl || exit 1
{
    echo "bundle: $bundle"
    echo "tramlo.so sha256: $(sha256sum "$bundle/Contents/x86_64-linux/tramlo.so" | cut -d' ' -f1)"
    echo "mode: $mode, focus: $focus, aside: $aside, instances: $instances, cycles: $cycles, jobs: $jobs, date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
} >"$out/summary.txt"

for i in $(seq "$instances"); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    mkdir -p "$out/instance-$i"
    echo "instance $i started $(date +%H:%M:%S)"
    # Each instance has its own Xvfb and openbox (scripts/with-display.sh).
    "$repo/scripts/with-display.sh" "$0" --instance "$i" "$mode" "$cycles" "$limit" "$bundle" \
        "$out/xerrlog.so" "$out/instance-$i" "$focus" "$aside" >"$out/instance-$i/driver.log" 2>&1 &
done
wait

printf 'instance\tmode\tstatus\tcycles_done\tx_errors_plugin\tx_errors_host\texit\tdetail\n' >"$out/results.tsv"
for i in $(seq "$instances"); do
    if [ -s "$out/instance-$i/result.tsv" ]; then
        cat "$out/instance-$i/result.tsv"
    else
        printf '%s\t%s\tharness\t-\t-\t-\t-\tno result (see driver.log)\n' "$i" "$mode"
    fi
done >>"$out/results.tsv"
{
    echo
    column -t -s "$(printf '\t')" "$out/results.tsv"
    echo
    awk -F'\t' 'NR > 1 { n++; s[$3]++ } END {
        printf "%d instances: %d alive, %d died, %d harness failures\n", n, s["alive"], s["died"], s["harness"] }' \
        "$out/results.tsv"
} | tee -a "$out/summary.txt"
echo "results: $out"
