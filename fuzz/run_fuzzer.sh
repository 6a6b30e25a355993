#!/usr/bin/env bash
# Runs a fuzz target for a bounded time with a private HOME, over a corpus that
# starts from the seeds the target writes itself, with the target's dictionary
# (state-xml.dict, the documents' tokens, for the XML targets; user-ir.dict,
# the header fields' boundary values and chunk names, for the user IR files).
#   run_fuzzer.sh <fuzz binary> <seconds> [corpus folder to keep]
# A finding's input is kept beside a kept corpus (as crash-*, timeout-*, ...).
set -u
binary=$1
seconds=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${3:-$work/corpus}
corpus=${corpus%/} # "corpus/" too keeps its findings beside the folder, not in it
artifacts="$work/"
if [ $# -ge 3 ]; then artifacts="$corpus-"; fi
# The targets that read the plug-in's XML documents get a dictionary of their
# tokens; the user IR file target one of header values and chunk names.
dictionary=()
here=$(cd "$(dirname "$0")" && pwd)
case $(basename "$binary") in
    tramlo_fuzz_host_state | tramlo_fuzz_preset_read | tramlo_fuzz_snapshot | tramlo_fuzz_user_cabs_state)
        dictionary=(-dict="$here/state-xml.dict") ;;
    tramlo_fuzz_user_ir_file)
        dictionary=(-dict="$here/user-ir.dict") ;;
esac
mkdir -p "$work/home" "$corpus"
HOME="$work/home" TRAMLO_FUZZ_SEED_DIR="$corpus" \
    "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 "${dictionary[@]}" \
    -artifact_prefix="$artifacts" "$corpus" >"$work/log" 2>&1
status=$?
if [ $status -ne 0 ]; then
    # The report itself, then how the run ended.
    sed -n '/^==[0-9]*==ERROR\|^SUMMARY\|ALARM\|deadly signal/,+60p' "$work/log" | head -n 80
fi
tail -n 25 "$work/log"
echo "corpus: $(ls "$corpus" | wc -l) inputs"
exit $status
