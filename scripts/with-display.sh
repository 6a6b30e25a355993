#!/usr/bin/env bash
# A private X display for the tests that open windows: Xvfb (2560 x 1600,
# 24-bit) with the Openbox window manager, so focus, window moves and the
# _NET_WM atoms behave as on a desktop. Openbox reads the configuration kept
# beside this script, which has no Alt+button bindings.
#
#   scripts/with-display.sh COMMAND [ARGS...]   runs the command on the display,
#                                               then stops it; exits with the
#                                               command's status
#   source scripts/with-display.sh              starts the display, exports
#                                               DISPLAY and stops the display
#                                               when the shell exits
with_display_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

stop_test_display() {
    [ -n "${test_display_wm_pid:-}" ] && kill "$test_display_wm_pid" 2>/dev/null
    [ -n "${test_display_x_pid:-}" ] && kill "$test_display_x_pid" 2>/dev/null
    [ -n "${test_display_x_pid:-}" ] && wait "$test_display_x_pid" 2>/dev/null
    [ -n "${test_display_tmp:-}" ] && rm -rf "$test_display_tmp"
    test_display_wm_pid="" test_display_x_pid="" test_display_tmp=""
}

start_test_display() {
    local tool
    for tool in Xvfb openbox xprop; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "with-display: $tool is missing (scripts/setup.sh installs it)" >&2
            return 1
        fi
    done
    test_display_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tramlo-display.XXXXXX") || return 1

    # Xvfb picks a free display number and writes it once it accepts clients.
    Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset \
        3>"$test_display_tmp/number" >"$test_display_tmp/xvfb.log" 2>&1 &
    test_display_x_pid=$!
    local i
    for i in $(seq 100); do
        [ -s "$test_display_tmp/number" ] && break
        sleep 0.1
    done
    if [ ! -s "$test_display_tmp/number" ]; then
        echo "with-display: Xvfb did not start:" >&2
        cat "$test_display_tmp/xvfb.log" >&2
        stop_test_display
        return 1
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$test_display_tmp/number")"

    # Openbox keeps its own files under a private HOME, not the user's.
    HOME="$test_display_tmp" XDG_CONFIG_HOME="$test_display_tmp" XDG_CACHE_HOME="$test_display_tmp" \
        openbox --config-file "$with_display_dir/display/openbox-rc.xml" >"$test_display_tmp/openbox.log" 2>&1 &
    test_display_wm_pid=$!
    for i in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        sleep 0.1
    done
    echo "with-display: the window manager did not start:" >&2
    cat "$test_display_tmp/openbox.log" >&2
    stop_test_display
    return 1
}

if [[ "${BASH_SOURCE[0]}" != "$0" ]]; then
    # Sourced: keep whatever the caller already does on exit.
    start_test_display || return 1
    with_display_previous_trap=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
    trap "stop_test_display; ${with_display_previous_trap:-:}" EXIT
else
    set -u
    if [ $# -eq 0 ]; then
        echo "usage: scripts/with-display.sh COMMAND [ARGS...]" >&2
        exit 2
    fi
    start_test_display || exit 1
    trap stop_test_display EXIT
    "$@"
    exit $?
fi
