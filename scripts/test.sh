#!/usr/bin/env bash
# Builds everything (plug-in, tools, tests) and runs every test with CTest:
# the release build; then, built by Clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the unit tests again and a short bounded run of
# each fuzz target; and the tests where threads meet under ThreadSanitizer.
# Tests that need a display get an Xvfb server and a window manager started here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"

CC=clang-14 CXX=clang++-14 cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTRAMLO_SANITIZE=address,undefined -DTRAMLO_BUILD_FUZZERS=ON \
    -DTRAMLO_BUILD_PLUGIN=OFF -DTRAMLO_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRAMLO_SANITIZE=thread -DTRAMLO_BUILD_PLUGIN=OFF -DTRAMLO_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target tramlo_unit_tests

# A private X display with a window manager for the tests that open windows.
source scripts/with-display.sh

status=0
ctest --test-dir build/release --output-on-failure -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" || status=1
TRAMLO_STRESS_SECONDS=10 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
    -R '^unit\.(MessageThreadPoller|CabConvolverTest|SignalPath\.CabSwitches|ThreadedState|UserCabLibraries|ProcessorUserCabs)' || status=1
exit $status
