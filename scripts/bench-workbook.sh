#!/usr/bin/env bash
# The workbook benchmark: korvel-export's workbook and the whole HotSync with its
# workbook step, this build against a baseline commit's build, natively and under wine,
# in paired rounds whose order alternates (baseline first in even rounds, this build
# first in odd ones); and this build's workbook against the compression floor of its
# own XML: the same members, unpacked, deflated alone in memory with the build's deflate
# and level (korvel-bench-deflate), and with zlib at the baseline's level 6.
#
#   bash scripts/bench-workbook.sh [--build build/native] [--windows build/windows|none]
#                                  [--baseline COMMIT] [--runs 7] [--work DIR]
#
#   --baseline  the commit to measure against (default 04a5b37); built by this script
#               once, from `git archive` of it, in build/baseline-COMMIT (native and,
#               with --windows, windows presets; Debian's libxlsxwriter-dev natively)
#   --runs      rounds (default 7); every ratio is a round's own, the table their medians
#
# The images: the generated 65,000 records of 1,000 exercises (korvel-bench-image) and a
# realistic year (tests/exports/korvel_images.py year_of_training, through
# korvel-handheld). Every workbook of this build must hold the baseline's cells
# (scripts/workbook-cells.py: numbers the same doubles, or the shortest digits of one
# where the baseline's 16 digits lost it) and the HotSyncs' other files byte for byte.
#
# Columns: base_ms and this_ms, the medians of the runs' wall times, and the median of
# the rounds' own ratios; base_MB and this_MB the largest resident set of a run
# (/usr/bin/time; under wine, wine's own process); base_file and this_file the
# workbook's size in MB.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/native
windows=build/windows
baseline=04a5b37
runs=7
work=
. scripts/bench-options.sh
bench_options "$0" 26 "build windows baseline runs work" "" "$@"
[ "$windows" = none ] && windows=
work=${work:-$build/bench-workbook}
for program in /usr/bin/time /usr/bin/python3; do
    [ -x "$program" ] || { echo "bench-workbook.sh: $program is missing (bash scripts/setup.sh)" >&2; exit 2; }
done
for program in korvel-export korvel-hotsync korvel-handheld korvel-bench-image korvel-bench-deflate; do
    [ -x "$build/bin/$program" ] || { echo "bench-workbook.sh: $build/bin/$program is missing; build the native preset" >&2; exit 2; }
done
if [ -n "$windows" ] && [ ! -f "$windows/bin/korvel-host.exe" ]; then
    echo "bench-workbook.sh: $windows/bin/korvel-host.exe is missing; build the windows preset (or --windows none)" >&2
    exit 2
fi

# The baseline, built once from the commit's own tree.
commit=$(git rev-parse --short "$baseline^{commit}")
base_dir=$PWD/build/baseline-$commit
if [ ! -x "$base_dir/native/bin/korvel-hotsync" ] || { [ -n "$windows" ] && [ ! -f "$base_dir/windows/bin/korvel-host.exe" ]; }; then
    echo "== building $commit in $base_dir"
    rm -rf "$base_dir/src"
    mkdir -p "$base_dir/src"
    git archive "$commit" | tar -x -C "$base_dir/src"
    sources=$PWD/build/sources/libxlsxwriter  # for the baseline's cross build
    presets=(native)
    [ -n "$windows" ] && presets+=(windows)
    for preset in "${presets[@]}"; do
        (cd "$base_dir/src" && cmake --preset "$preset" -B "$base_dir/$preset" -DBUILD_TESTING=OFF \
             -DKORVEL_XLSXWRITER_SOURCE="$sources" >"$base_dir/$preset.log" 2>&1 &&
         cmake --build "$base_dir/$preset" -j "$(nproc)" >>"$base_dir/$preset.log" 2>&1) ||
            { echo "bench-workbook.sh: the baseline's $preset build failed: $base_dir/$preset.log" >&2; exit 1; }
    done
fi

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
clock=3793000000
"$build/bin/korvel-bench-image" --records 65000 --exercises 1000 "$work/bench.pdb" >/dev/null 2>&1
/usr/bin/python3 -c 'import json, sys; sys.path.insert(0, "tests/exports"); import korvel_images as ki
json.dump(ki.year_of_training(), open(sys.argv[1], "w"))' "$work/year.json"
"$build/bin/korvel-handheld" build "$work/year.json" "$work/year.pdb" >/dev/null 2>&1
if [ -n "$windows" ]; then
    wine_run=$windows/wine-run.sh
    win() { "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
    "$wine_run" cmd /c exit 0 >/dev/null 2>&1 || true  # the prefix and its server, before the rounds
fi

# One run of `what` by build `b` (base or this): its wall time (ms) and peak RSS (KB)
# appended to $work/<what>.<b>.
run() {
    local what=$1 b=$2 native=$build wbin=$windows command
    if [ "$b" = base ]; then native=$base_dir/native wbin=$base_dir/windows; fi
    local out=$work/$what.$b
    case $what in
        export-65k) command=("$native/bin/korvel-export" -q --clock "$clock" -o "$out.xlsx" "$work/bench.pdb") ;;
        export-year) command=("$native/bin/korvel-export" -q --clock "$clock" -o "$out.xlsx" "$work/year.pdb") ;;
        hotsync-65k) command=("$native/bin/korvel-hotsync" --handheld "$work/bench.pdb" --user-dir "$out.dir" --clock "$clock") ;;
        export-65k-wine) command=("$wine_run" "$wbin/bin/korvel-export.exe" -q --clock "$clock" -o "$(win "$out.xlsx")"
                                  "$(win "$work/bench.pdb")") ;;
        hotsync-65k-wine) command=("$wine_run" "$wbin/bin/korvel-host.exe" --handheld "$(win "$work/bench.pdb")"
                                   --user-dir "$(win "$out.dir")" --clock "$clock") ;;
    esac
    local start=${EPOCHREALTIME/./}
    env -u KORVEL_WORKBOOK /usr/bin/time -f '%M' -o "$work/usage" "${command[@]}" >/dev/null
    local end=${EPOCHREALTIME/./}
    echo "$(((end - start) / 1000)) $(cat "$work/usage")" >>"$out.runs"
}

measures=(export-65k export-year hotsync-65k)
[ -n "$windows" ] && measures+=(export-65k-wine hotsync-65k-wine)
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start;" \
     "this build $build against $commit, $runs rounds"
for ((i = 0; i < runs; i++)); do
    for what in "${measures[@]}"; do
        if ((i % 2 == 0)); then run "$what" base; run "$what" this; else run "$what" this; run "$what" base; fi
    done
done

# The outputs agree with the baseline's.
for what in "${measures[@]}"; do
    case $what in
        export-*) a=$work/$what.base.xlsx b=$work/$what.this.xlsx ;;
        hotsync-*) a=$work/$what.base.dir/KorvelLog.xlsx b=$work/$what.this.dir/KorvelLog.xlsx
            for file in KorvelExport.xls Backup/Korvel_DB.pdb; do
                cmp -s "$work/$what.base.dir/$file" "$work/$what.this.dir/$file" ||
                    { echo "bench-workbook.sh: $what: the builds wrote different $file" >&2; exit 1; }
            done ;;
    esac
    check=$(/usr/bin/python3 scripts/workbook-cells.py "$a" "$b") || { echo "bench-workbook.sh: $what: $check" >&2; exit 1; }
    echo "  $what: $check"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-18s %9s %9s %6s %8s %8s %6s %8s %8s %6s\n' what base_ms this_ms ratio base_MB this_MB ratio \
    base_file this_file ratio
for what in "${measures[@]}"; do
    base=$work/$what.base this=$work/$what.this
    ratio=$(paste -d' ' "$this.runs" "$base.runs" | awk '{ print $1 / $3 }' | median)
    peak_ratio=$(paste -d' ' "$this.runs" "$base.runs" | awk '{ print $2 / $4 }' | median)
    case $what in export-*) base_file=$base.xlsx this_file=$this.xlsx ;; *) base_file=$base.dir/KorvelLog.xlsx this_file=$this.dir/KorvelLog.xlsx ;; esac
    awk -v what="$what" -v bt="$(cut -d' ' -f1 "$base.runs" | median)" -v tt="$(cut -d' ' -f1 "$this.runs" | median)" \
        -v r="$ratio" -v bm="$(cut -d' ' -f2 "$base.runs" | sort -n | tail -1)" \
        -v tm="$(cut -d' ' -f2 "$this.runs" | sort -n | tail -1)" -v mr="$peak_ratio" \
        -v bf="$(stat -c %s "$base_file")" -v tf="$(stat -c %s "$this_file")" 'BEGIN {
        printf "%-18s %9.0f %9.0f %6.3f %8.1f %8.1f %6.3f %8.2f %8.2f %6.3f\n", what, bt, tt, r, bm / 1024, tm / 1024, mr,
               bf / 1048576, tf / 1048576, tf / bf }'
done

# The compression floor of this build's own XML.
deflate=$(sed -n 's/^KORVEL_DEFLATE:STRING=//p' "$build/CMakeCache.txt")
level=$(sed -n 's/^KORVEL_DEFLATE_LEVEL:STRING=//p' "$build/CMakeCache.txt")
mkdir -p "$work/members"
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$work/export-65k.this.xlsx" "$work/members"
# Each build's deflate against that build's 65k workbook time.
for b in "this $deflate $level" "base zlib 6"; do
    read -r who deflater level <<<"$b"
    for ((i = 0; i < runs; i++)); do "$build/bin/korvel-bench-deflate" "$work/members" "$deflater" "$level"; done >"$work/floor"
    awk -v who="$who" -v what="$deflater $level" -v t="$(cut -d' ' -f1 "$work/export-65k.$who.runs" | median)" \
        -v ms="$(awk '{ print $8 }' "$work/floor" | median)" '
        NR == 1 { printf "floor (%s, %s): %d members, %.1f MB of XML to %.2f MB in %.0f ms, %.2f of its 65k workbook\n",
                  who, what, $2, $4 / 1048576, $6 / 1048576, ms, ms / t }' "$work/floor"
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
