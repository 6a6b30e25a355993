#!/usr/bin/env bash
# Builds the release VST3 and the headless host, installs the plug-in to
# ~/.vst3 and plays it the built-in guitar DI phrase. The build stays quiet:
# its log is shown only when something fails.
#   scripts/demo.sh [--preset "Factory/Stadium Sized"]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=build/release
demo_dir=build/demo
log="$demo_dir/build.log"
bundle="$build/plugin/tramlo_artefacts/Release/VST3/tramlo.vst3"
host="$build/tools/host/tramlo-host"
installed="$HOME/.vst3/tramlo.vst3"

mkdir -p "$demo_dir"
: > "$log"

# Runs a step with its output in the log; on failure shows the log's end.
quietly() {
    local what=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        echo "demo: $what failed; the end of $log:" >&2
        tail -n 60 "$log" >&2
        exit 1
    fi
}

quietly "setting up the machine (scripts/setup.sh)" scripts/setup.sh
quietly "configuring $build" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
quietly "building the plug-in and the host" cmake --build "$build" --target tramlo_VST3 tramlo-host

if [ ! -d "$bundle" ]; then
    echo "demo: the build did not produce $bundle" >&2
    exit 1
fi

# Replace any older copy in one step.
mkdir -p "$(dirname "$installed")"
staging=$(mktemp -d "$(dirname "$installed")/.tramlo-install-XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -R "$bundle" "$staging/tramlo.vst3"
rm -rf "$installed"
mv "$staging/tramlo.vst3" "$installed"

"$host" demo "$installed" "$demo_dir/tramlo-demo.wav" "$@"
