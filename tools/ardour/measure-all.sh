#!/usr/bin/env bash
# Runs every Ardour 7.3 measurement of this folder against one tramlo bundle, one
# after another, and prints where each result went (about 40 minutes on 8 cores).
#
#   tools/ardour/measure-all.sh BUNDLE [OUT]
#
#   BUNDLE  a tramlo.vst3 folder (the folder must keep that name)
#   OUT     the folder for all results (build/ardour/all-<time>)
#
# 1. hostile-states.sh: sessions with hostile stored states, 3 opens each
#    (200 s limit), with backtraces of the ones that die
# 2. editor-cycles.sh --mode close: 6 fresh instances x 100 close/reopen cycles,
#    with no click before the close, a click on the title bar, and a click in
#    the editor
# 3. editor-cycles.sh --mode recreate: 6 fresh instances x 40 cycles of "Edit with
#    generic controls..." and back: with no click and the window dragged aside,
#    with a title-bar click and the window dragged aside, with a title-bar click
#    and the window closed by its frame's X before each use of the menu
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
bundle=$1
out=${2:-$repo/build/ardour/all-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out" || exit 1

"$here/hostile-states.sh" "$bundle" --runs 3 --limit 200 --backtrace --out "$out/hostile"
for focus in none title editor; do
    "$here/editor-cycles.sh" "$bundle" --mode close --focus "$focus" --instances 6 --cycles 100 \
        --jobs 3 --out "$out/close-focus-$focus"
done
for variant in "none drag" "title drag" "title close"; do
    read -r focus aside <<<"$variant"
    "$here/editor-cycles.sh" "$bundle" --mode recreate --focus "$focus" --aside "$aside" --instances 6 \
        --cycles 40 --jobs 3 --out "$out/recreate-focus-$focus-aside-$aside"
done
echo
for f in "$out"/*/summary.txt; do
    echo "== $(basename "$(dirname "$f")")"
    grep -v '^$' "$f"
done | tee "$out/summary.txt"
