#!/usr/bin/env bash
# Builds everything (plug-in, tools, tests) and runs every test with CTest:
# the release build, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Tests that need a display get an Xvfb server
# started here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTRAMLO_SANITIZE=address,undefined -DTRAMLO_BUILD_PLUGIN=OFF -DTRAMLO_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"

# A private X server for the tests that open windows.
display=:$((90 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=$display

status=0
ctest --test-dir build/release --output-on-failure -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" || status=1
exit $status
