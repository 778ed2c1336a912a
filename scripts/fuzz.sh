#!/usr/bin/env bash
# Runs one fuzz target for longer than CI does, under AddressSanitizer and
# UndefinedBehaviorSanitizer:
#   scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER_OPTION...]
# TARGET is export, record-file, cstring, hotsync, pdb, workbook (korvel-export's decoder
# and writers) or json-image (korvel-handheld build's reader); SECONDS defaults to 600.
# It builds the target in the sanitize preset (build/sanitize, or KORVEL_FUZZ_BUILD),
# seeds it with fuzz/corpus/ and grows its own corpus in <build>/fuzz-corpus/TARGET;
# an input that fails is written to <build>/fuzz-artifacts/TARGET/ and the status is
# non-zero. JOBS=N runs N workers at once. Reproduce a finding with
#   <build>/bin/korvel-fuzz-TARGET <build>/fuzz-artifacts/TARGET/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
    echo "usage: scripts/fuzz.sh export|record-file|cstring|hotsync|pdb|workbook|json-image [SECONDS] [LIBFUZZER_OPTION...]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
target=$1
shift
seconds=600
if [ $# -ge 1 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi

# Seeds, the longest input, and what the target prints that is only noise here.
case "$target" in
    export)      seeds=(fuzz/corpus/export); max_len=70000; fd_mask=1 ;;
    record-file) seeds=(fuzz/corpus/record-file); max_len=70000; fd_mask=1 ;;
    cstring)     seeds=(fuzz/corpus/cstring); max_len=8192; fd_mask=1 ;;
    hotsync)     seeds=(fuzz/corpus/pdb examples/sample-handheld); max_len=140000; fd_mask=3 ;;
    pdb)         seeds=(fuzz/corpus/pdb examples/sample-handheld); max_len=140000; fd_mask=1 ;;
    workbook)    seeds=(fuzz/corpus/pdb examples/sample-handheld tests/hotsync); max_len=140000; fd_mask=1 ;;
    json-image)  seeds=(examples/sample-handheld tests/hotsync tests/handheld/testdata); max_len=140000; fd_mask=1 ;;
    *) usage ;;
esac

build=${KORVEL_FUZZ_BUILD:-build/sanitize}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset sanitize -B "$build" >/dev/null
fi
cmake --build "$build" --target "korvel-fuzz-$target" -j "$(nproc)"

build=$(cd "$build" && pwd)
corpus=$build/fuzz-corpus/$target
artifacts=$build/fuzz-artifacts/$target/
mkdir -p "$corpus" "$artifacts"
options=(-max_total_time="$seconds" -max_len="$max_len" -close_fd_mask="$fd_mask" -print_final_stats=1
         -artifact_prefix="$artifacts")
if [ "${JOBS:-1}" -gt 1 ]; then
    options+=(-fork="$JOBS")
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# libFuzzer's working files (fork mode) go to the build directory, not the tree.
cd "$build"
exec "$build/bin/korvel-fuzz-$target" "${options[@]}" "$@" "$corpus" "${seeds[@]/#/$root/}"
