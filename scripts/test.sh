#!/usr/bin/env bash
# Builds everything (plug-in, tools, tests) and runs every test with CTest:
# the release build; then, built by Clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the unit tests again and a short bounded run of
# each fuzz target; and the tests where threads meet under ThreadSanitizer.
# Tests that need a display get an Xvfb server and a window manager started here.
#
# The terminal gets each build's and test run's progress in a few lines, the
# failures as they happen, and a summary: one line per build and a total.
# The full output of each step is in build/logs/. Exits 0 when every build
# was built and every test passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

source scripts/progress.sh

started=$(now)
logs=$root/build/logs
mkdir -p "$logs"
jobs=$(nproc)

echo "test: installing packages with scripts/setup.sh (log: build/logs/setup.log)"
: >"$logs/setup.log"
if ! logged "$logs/setup.log" scripts/setup.sh; then
    echo "test: scripts/setup.sh failed:" >&2
    show_failure "$logs/setup.log" >&2
    exit 1
fi

builds=(release sanitize tsan)
declare -A built build_seconds test_seconds test_counts failed_tests

# build_tree NAME CONFIGURE-COMMAND... -- BUILD-ARGUMENTS...: configures and
# builds build/NAME, its output in build/logs/NAME.build.log.
build_tree() {
    local name=$1 log=$logs/$1.build.log t0
    shift
    local configure=()
    while [ "$1" != "--" ]; do configure+=("$1"); shift; done
    shift
    t0=$(now)
    : >"$log"
    echo "test: $name: configuring and building (log: build/logs/$name.build.log)"
    if logged "$log" "${configure[@]}" \
        && build_with_progress "test: $name" "$log" cmake --build "build/$name" -j "$jobs" "$@"; then
        built[$name]=1
    else
        built[$name]=0
        echo "test: $name: the build failed:"
        show_failure "$log"
    fi
    build_seconds[$name]=$(($(now) - t0))
}

build_tree release \
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release --
build_tree sanitize \
    env CC=clang-14 CXX=clang++-14 cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTRAMLO_SANITIZE=address,undefined -DTRAMLO_BUILD_FUZZERS=ON \
    -DTRAMLO_BUILD_PLUGIN=OFF -DTRAMLO_BUILD_BENCH=OFF --
build_tree tsan \
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRAMLO_SANITIZE=thread -DTRAMLO_BUILD_PLUGIN=OFF -DTRAMLO_BUILD_BENCH=OFF -- --target tramlo_unit_tests

# A private X display with a window manager for the tests that open windows.
source scripts/with-display.sh

# run_tests NAME [VAR=VALUE...] -- CTEST-ARGUMENTS...: runs build/NAME's tests,
# the output in build/logs/NAME.test.log, the counts from CTest's JUnit report.
run_tests() {
    local name=$1 log=$logs/$1.test.log junit=$logs/$1.junit.xml t0
    shift
    local environment=()
    while [ "$1" != "--" ]; do environment+=("$1"); shift; done
    shift
    if [ "${built[$name]}" != 1 ]; then
        return
    fi
    t0=$(now)
    rm -f "$junit"
    echo "test: $name: running the tests (log: build/logs/$name.test.log)"
    env "${environment[@]}" ctest --test-dir "build/$name" --output-on-failure -j "$jobs" --output-junit "$junit" "$@" 2>&1 \
        | tee "$log" | progress_filter "test: $name" tests 4 || true
    test_seconds[$name]=$(($(now) - t0))
    # passed failed skipped, then the failed tests' names
    local report
    report=$(python3 - "$junit" <<'EOF'
import sys
import xml.etree.ElementTree as ET
try:
    suite = ET.parse(sys.argv[1]).getroot()
except (OSError, ET.ParseError):
    print("0 1 0")
    print("(CTest wrote no report)")
    sys.exit(0)
cases = suite.findall("testcase")
# A test CTest could not run (no executable, a failed fixture) has failed;
# one that asked to be skipped or is disabled has not.
def skipped(case):
    mark = case.find("skipped")
    return case.get("status") == "disabled" or (
        case.get("status") == "notrun" and mark is not None
        and mark.get("message", "").startswith(("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION", "Skipped", "Disabled")))
failed = [c.get("name") for c in cases if c.get("status") != "run" and not skipped(c)]
skips = sum(1 for c in cases if skipped(c))
print(len(cases) - len(failed) - skips, len(failed), skips)
print(", ".join(failed))
EOF
)
    test_counts[$name]=$(head -n 1 <<<"$report")
    failed_tests[$name]=$(tail -n +2 <<<"$report")
}

run_tests release --
run_tests sanitize ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 --
run_tests tsan TRAMLO_STRESS_SECONDS=10 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 -- \
    -R '^unit\.(MessageThreadPoller|CabConvolverTest|SignalPath\.CabSwitches|SignalPath/OfflineRender\.IsTheSameEveryTime/(Calls512|Calls256FromRealTimeOnesMidChange|Calls256AfterASilenceMidChange)|ThreadedState|UserCabLibraries|ProcessorUserCabs)'

echo "test: summary"
status=0
total_passed=0 total_failed=0 total_skipped=0
for name in "${builds[@]}"; do
    line=$(printf '  %-9s build %s' "$name" "$(duration_text "${build_seconds[$name]}")")
    if [ "${built[$name]}" != 1 ]; then
        echo "$line: FAILED, no tests run (build/logs/$name.build.log)"
        status=1
        continue
    fi
    read -r passed failed skipped <<<"${test_counts[$name]}"
    echo "$line, tests $(duration_text "${test_seconds[$name]}"): $passed passed, $failed failed, $skipped skipped"
    if ((failed > 0)); then
        echo "            failed: $(cut -c 1-400 <<<"${failed_tests[$name]}") (build/logs/$name.test.log)"
        status=1
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
done
printf '  %-9s %s: %d passed, %d failed, %d skipped\n' total "$(duration_text $(($(now) - started)))" \
    "$total_passed" "$total_failed" "$total_skipped"
exit $status
