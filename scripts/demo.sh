#!/usr/bin/env bash
# Builds the release VST3 and the headless host, installs the plug-in to
# ~/.vst3 and plays it the built-in guitar DI phrase (10 s). Each step says
# what it does and where its log is; the logs are shown only when something
# fails.
#
# usage: scripts/demo.sh [--preset ID]
#   --preset ID   plays the phrase through a preset, such as
#                 "Factory/Stadium Sized"; the output is named after it
#                 (build/demo/tramlo-demo-Factory-Stadium-Sized.wav)
#   -h, --help    this text
#
# Output: build/demo/tramlo-demo.wav (24-bit stereo WAV, 48 kHz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() { sed -n '/^# usage:/,/^# Output:/s/^# \{0,1\}//p' "$0"; }

preset=""
while (($#)); do
    case $1 in
        -h | --help) usage; exit 0 ;;
        --preset) (($# >= 2)) || { echo "demo.sh: --preset needs a preset id" >&2; exit 2; }; preset=$2; shift 2 ;;
        --preset=*) preset=${1#--preset=}; shift ;;
        *) echo "demo.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
    esac
done

source scripts/progress.sh

build=build/release
demo_dir=build/demo
fonts=build/fonts
bundle="$build/plugin/tramlo_artefacts/Release/VST3/tramlo.vst3"
host="$build/tools/host/tramlo-host"
installed="$HOME/.vst3/tramlo.vst3"
output="$demo_dir/tramlo-demo.wav"
if [ -n "$preset" ]; then
    # "Factory/Stadium Sized" gives tramlo-demo-Factory-Stadium-Sized.wav.
    name=$(printf '%s' "$preset" | sed 's/[^A-Za-z0-9]\{1,\}/-/g; s/^-//; s/-$//')
    output="$demo_dir/tramlo-demo-${name:-preset}.wav"
fi

mkdir -p "$demo_dir"
started=$(now)
steps=6
step=0

# step TEXT LOG: announces the next step.
step() {
    step=$((step + 1))
    echo "demo [$step/$steps] $1${2:+ (log: $2)}"
}

# quietly LOG WHAT COMMAND...: runs a step's command; on failure shows the log.
quietly() {
    local log=$1 what=$2
    shift 2
    : >"$log"
    if ! logged "$log" "$@"; then
        echo "demo: $what failed:" >&2
        show_failure "$log" >&2
        exit 1
    fi
}

step "installing packages with scripts/setup.sh" "$demo_dir/setup.log"
quietly "$demo_dir/setup.log" "installing the packages" scripts/setup.sh

if [ -f "$fonts/MontserratMedium.ttf" ] && [ -f "$fonts/MontserratBold.ttf" ] \
    && [ -f "$fonts/MontserratLight.ttf" ] && [ -f "$fonts/JostBlack.ttf" ]; then
    step "fetching fonts: already in $fonts"
else
    step "fetching fonts from the npm registry into $fonts" "$demo_dir/fonts.log"
    quietly "$demo_dir/fonts.log" "fetching the fonts" scripts/fetch-fonts.sh "$fonts"
fi

step "configuring $build" "$demo_dir/configure.log"
quietly "$demo_dir/configure.log" "configuring $build" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release

step "building the plug-in and the host" "$demo_dir/build.log"
: >"$demo_dir/build.log"
if ! build_with_progress "demo: $build" "$demo_dir/build.log" cmake --build "$build" --target tramlo_VST3 tramlo-host; then
    echo "demo: the build failed:" >&2
    show_failure "$demo_dir/build.log" >&2
    exit 1
fi
if [ ! -d "$bundle" ]; then
    echo "demo: the build did not produce $bundle" >&2
    exit 1
fi

step "installing the plug-in to $installed"
# Replace any older copy in one step.
mkdir -p "$(dirname "$installed")"
staging=$(mktemp -d "$(dirname "$installed")/.tramlo-install-XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R "$bundle" "$staging/tramlo.vst3"
rm -rf "$installed"
mv "$staging/tramlo.vst3" "$installed"

step "rendering the demo phrase${preset:+ through $preset}"
"$host" demo "$installed" "$output" ${preset:+--preset "$preset"}

echo "demo: done in $(duration_text $(($(now) - started))): $output"
