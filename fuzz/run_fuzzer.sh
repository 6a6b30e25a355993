#!/bin/sh
# Runs a fuzz target for a bounded time with a private HOME, over a corpus that
# starts from the seeds the target writes itself.
#   run_fuzzer.sh <fuzz binary> <seconds> [corpus folder to keep]
set -u
binary=$1
seconds=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${3:-$work/corpus}
mkdir -p "$work/home" "$corpus"
HOME="$work/home" TRAMLO_FUZZ_SEED_DIR="$corpus" \
    "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$corpus" >"$work/log" 2>&1
status=$?
tail -n 40 "$work/log"
echo "corpus: $(ls "$corpus" | wc -l) inputs"
exit $status
