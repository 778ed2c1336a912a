#!/usr/bin/env bash
# The HotSync's workbook step on its own: the time a HotSync takes with the step less the
# same HotSync without it (KORVEL_WORKBOOK=skip), natively (korvel-hotsync) and through
# KorvelConduit.dll under wine (korvel-host.exe, which runs korvel-export.exe), paired in
# each round, on generated images of 8,000 and 65,000 records with 1,000 exercises; and
# the peak memory of the step's korvel-export (the command the conduit runs, by hand).
#
#   bash scripts/bench-workbook.sh [--build build/native] [--windows build/windows] [--runs 5]
#
# Columns (milliseconds, medians over the rounds): nat_step, wine_step, wine/nat (paired
# per round); nat_MB and wine_MB the peak resident memory of korvel-export natively and
# of the wine process that runs korvel-export.exe (wine's own memory included).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/native
windows=build/windows
runs=5
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --windows) windows=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "bench-workbook.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
for program in "$build/bin/korvel-hotsync" "$build/bin/korvel-export" "$build/bin/korvel-bench-image" \
               "$windows/bin/korvel-host.exe" "$windows/bin/korvel-export.exe" "$windows/wine-run.sh"; do
    if [ ! -e "$program" ]; then
        echo "bench-workbook.sh: $program is missing; build the native and windows presets" >&2
        exit 2
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-bench-workbook.XXXXXX")
trap 'rm -rf "$work"' EXIT
wine_run=$windows/wine-run.sh
clock=3793000000

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_native() {
    local start end
    start=$(now)
    "$build/bin/korvel-hotsync" --handheld "$1" --user-dir "$2" --clock "$clock" >/dev/null
    end=$(now)
    ms "$start" "$end"
}
run_wine() {
    local start end
    start=$(now)
    "$wine_run" "$windows/bin/korvel-host.exe" --handheld "$1" --user-dir "$2" --clock "$clock" >/dev/null
    end=$(now)
    ms "$start" "$end"
}

printf '%8s %9s %9s %8s %7s %8s\n' records nat_step wine_step wine/nat nat_MB wine_MB
for n in 8000 65000; do
    image=$work/image-$n.pdb
    "$build/bin/korvel-bench-image" --records "$n" --exercises 1000 "$image" >/dev/null
    win_image=$("$wine_run" winepath -w "$image" 2>/dev/null | tr -d '\r')
    win_user=$("$wine_run" winepath -w "$work/wine-$n" 2>/dev/null | tr -d '\r')
    # Once each first: the wine server starts, the files exist.
    run_native "$image" "$work/native-$n" >/dev/null
    run_wine "$win_image" "$win_user" >/dev/null
    : >"$work/nat" ; : >"$work/wine" ; : >"$work/ratio"
    for _ in $(seq "$runs"); do
        with=$(run_native "$image" "$work/native-$n")
        without=$(KORVEL_WORKBOOK=skip run_native "$image" "$work/native-$n")
        wwith=$(run_wine "$win_image" "$win_user")
        wwithout=$(KORVEL_WORKBOOK=skip run_wine "$win_image" "$win_user")
        nat=$((with - without)); wine=$((wwith - wwithout))
        echo "$nat" >>"$work/nat"; echo "$wine" >>"$work/wine"
        awk -v w="$wine" -v n="$nat" 'BEGIN { printf "%.2f\n", (n > 0 ? w / n : 0) }' >>"$work/ratio"
    done
    backup=$work/native-$n/Backup/Korvel_DB.pdb
    /usr/bin/time -f '%M' -o "$work/usage" "$build/bin/korvel-export" -q --format xlsx -o "$work/peak.xlsx" "$backup"
    nat_kb=$(cat "$work/usage")
    win_backup=$("$wine_run" winepath -w "$backup" 2>/dev/null | tr -d '\r')
    win_out=$("$wine_run" winepath -w "$work/peak-wine.xlsx" 2>/dev/null | tr -d '\r')
    /usr/bin/time -f '%M' -o "$work/usage" "$wine_run" "$windows/bin/korvel-export.exe" -q -o "$win_out" "$win_backup"
    wine_kb=$(cat "$work/usage")
    printf '%8s %9s %9s %8s %7.1f %8.1f\n' "$n" "$(median <"$work/nat")" "$(median <"$work/wine")" \
        "$(median <"$work/ratio")" "$(awk -v k="$nat_kb" 'BEGIN { print k / 1024 }')" \
        "$(awk -v k="$wine_kb" 'BEGIN { print k / 1024 }')"
done
