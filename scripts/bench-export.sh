#!/usr/bin/env bash
# The export benchmark: korvel-export's workbook and CSVs of the generated 65,000-record
# image (1,000 exercises), against the HotSync's own export of the same image
# (korvel-export --format xls, which runs the conduit's reader and ExportFile, and the
# whole korvel-hotsync run beside it).
#
#   bash scripts/bench-export.sh [--build DIR] [--runs N] [--work DIR] [--records N] [--exercises E]
#                                [--baseline DIR [--callgrind]]
#
#   --build      the native build tree (default build/native); korvel-export,
#                korvel-hotsync and korvel-bench-image are built when missing
#   --runs       timed runs per measurement, the median is reported (default 5)
#   --work       where the image and the outputs go (default BUILD/bench-export)
#   --records    records of the image (default 65000); --exercises (default 1000)
#   --baseline   another build tree (an earlier commit's, say): its korvel-export's
#                workbook and CSV of the same image, timed in turn with this build's
#   --callgrind  with --baseline: each build's instruction count (valgrind), which the
#                machine's load does not move
#
# Times are medians of wall-clock times; peak memory is the whole process's maximum
# resident set (/usr/bin/time), the largest of the runs, and its ratio to the image.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/native
runs=5
work=
records=65000
exercises=1000
baseline=
callgrind=false
. scripts/bench-options.sh
bench_options "$0" 22 "build runs work records exercises baseline" "callgrind" "$@"
work=${work:-$build/bench-export}
if [ -n "$baseline" ] && [ ! -x "$baseline/bin/korvel-export" ]; then
    echo "bench-export.sh: $baseline/bin/korvel-export is missing (build the baseline first)" >&2
    exit 1
fi
if $callgrind && ! command -v valgrind >/dev/null; then
    echo "bench-export.sh: --callgrind needs valgrind (apt-get install valgrind)" >&2
    exit 1
fi
if [ ! -x /usr/bin/time ]; then
    echo "bench-export.sh: /usr/bin/time is missing (apt-get install time)" >&2
    exit 1
fi
for program in korvel-export korvel-hotsync korvel-bench-image; do
    if [ ! -x "$build/bin/$program" ]; then
        [ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
        cmake --build "$build" -j "$(nproc)" --target korvel-export korvel-hotsync korvel-bench-image >/dev/null
        break
    fi
done
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
image=$work/korvel-$records.pdb
"$build/bin/korvel-bench-image" --records "$records" --exercises "$exercises" "$image"
image_bytes=$(stat -c %s "$image")

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: its wall time (ns) appended to $work/time.$tag, its peak RSS (KB) to $work/rss.$tag.
once() {  # once PROGRAM ARGS...: the wall time in ns; the peak RSS (KB) is appended to $work/rss.$tag
    local start end
    start=$(now)
    /usr/bin/time -f '%M' -o "$work/usage" "$@" >/dev/null
    end=$(now)
    cat "$work/usage" >>"$work/rss.$tag"
    echo $((end - start)) >>"$work/time.$tag"
}
# Median wall time in ns of `runs` runs; the largest peak RSS (KB) goes to $work/rss.
timed() {
    local i tag=one
    rm -f "$work/time.one" "$work/rss.one"
    for ((i = 0; i < runs; i++)); do once "$@"; done
    median <"$work/time.one"
    sort -n "$work/rss.one" | tail -1 >"$work/rss"
}

echo "$records records, $exercises exercises, image $(awk -v b="$image_bytes" 'BEGIN { printf "%.2f", b / 1048576 }') MB; $runs runs each, in $work"
printf '%-34s %10s %9s %9s %9s %10s\n' what time_ms vs_export output_MB peak_MB peak/image
export_ms=
report() {
    local what=$1 output=$2 t=$3
    local rss out_bytes
    rss=$(cat "$work/rss")
    out_bytes=$(stat -c %s "$output")
    [ -n "$export_ms" ] || export_ms=$t
    awk -v what="$what" -v t="$t" -v e="$export_ms" -v ob="$out_bytes" -v rss="$rss" -v ib="$image_bytes" 'BEGIN {
        printf "%-34s %10.1f %9.2f %9.2f %9.1f %10.2f\n", what, t / 1e6, t / e, ob / 1048576, rss / 1024, rss * 1024 / ib }'
}
export=$build/bin/korvel-export
t=$(timed "$export" -q --format xls -o "$work/KorvelExport.xls" "$image")
report "HotSync export (--format xls)" "$work/KorvelExport.xls" "$t"
args=(--handheld "$image" --user-dir "$work/hotsync" --clock 3793000000 --log "$work/hotsync.log")
t=$(timed "$build/bin/korvel-hotsync" "${args[@]}")
report "korvel-hotsync (export and backup)" "$work/hotsync/KorvelExport.xls" "$t"
t=$(timed "$export" -q --format csv -o "$work/KorvelLog.csv" "$image")
report "CSV (--format csv)" "$work/KorvelLog.csv" "$t"
csv_ms=$t
t=$(timed "$export" -q --format measures -o "$work/KorvelMeasures.csv" "$image")
report "measures CSV (--format measures)" "$work/KorvelMeasures.csv" "$t"
awk -v m="$t" -v c="$csv_ms" 'BEGIN { printf "  the measures CSV takes %.2fx the CSV'"'"'s time\n", m / c }'
t=$(timed "$export" -q -o "$work/KorvelLog.xlsx" "$image")
report "workbook (--format xlsx)" "$work/KorvelLog.xlsx" "$t"

[ -n "$baseline" ] || exit 0

# The same outputs by the baseline's korvel-export and this build's, run in turn so that
# the machine's load falls on both alike.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>"$work/callgrind.log"
    awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out"
}
echo
echo "against the baseline $baseline, $runs runs of each in turn"
printf '%-26s %12s %12s %7s %11s %11s %7s' what base_ms this_ms ratio base_peakMB this_peakMB ratio
$callgrind && printf ' %14s %14s %7s' base_instr this_instr ratio
echo
for fmt in xlsx csv; do
    rm -f "$work"/time.* "$work"/rss.*
    for ((i = 0; i < runs; i++)); do
        tag=base once "$baseline/bin/korvel-export" -q --format "$fmt" -o "$work/base.$fmt" "$image"
        tag=this once "$export" -q --format "$fmt" -o "$work/this.$fmt" "$image"
    done
    base_t=$(median <"$work/time.base")
    this_t=$(median <"$work/time.this")
    base_rss=$(sort -n "$work/rss.base" | tail -1)
    this_rss=$(sort -n "$work/rss.this" | tail -1)
    line=$(awk -v bt="$base_t" -v tt="$this_t" -v br="$base_rss" -v tr="$this_rss" -v what="$fmt" 'BEGIN {
        printf "%-26s %12.1f %12.1f %7.3f %11.1f %11.1f %7.3f", what, bt / 1e6, tt / 1e6, tt / bt, br / 1024, tr / 1024, tr / br }')
    if $callgrind; then
        base_i=$(instructions "$baseline/bin/korvel-export" -q --format "$fmt" -o "$work/base.$fmt" "$image")
        this_i=$(instructions "$export" -q --format "$fmt" -o "$work/this.$fmt" "$image")
        line+=$(awk -v b="$base_i" -v t="$this_i" 'BEGIN { printf " %14.0f %14.0f %7.3f", b, t, t / b }')
    fi
    echo "$line"
done
