#!/usr/bin/env bash
# The HotSync benchmark: whole native HotSync runs (korvel-hotsync) of generated
# handhelds of 8,000, 16,000, 32,000 and 65,000 records with 1,000 exercises, against
# the floor measured beside them in the same run: copying the image to two files, each
# flushed to disk (dd conv=fsync), as the export and the backup are. Then the same
# series through KorvelConduit.dll under wine (korvel-host.exe), for the growth alone.
#
#   bash scripts/bench-hotsync.sh [--build DIR] [--windows DIR|none] [--runs N] [--work DIR]
#
#   --build    the native build tree (default build/native); its korvel-hotsync and
#              korvel-bench-image are built when missing
#   --windows  the windows build tree (default build/windows when it holds
#              korvel-host.exe); "none" skips wine
#   --runs     timed runs per measurement, the median is reported (default 5)
#   --work     where images and outputs go (default BUILD/bench-hotsync); the floor
#              is copied there too, so both write to the same disk
#
# Times are medians of wall-clock times (cpu_ms: of user + system time); each timed
# run replaces the files of the run before it, as a HotSync does. ratio is the HotSync
# over the floor. Peak memory is the child's maximum resident set (/usr/bin/time).
# "nothing" is a run with --action nothing: start-up and the image's check, no HotSync.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/native
windows=
runs=5
work=
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --windows) windows=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
        *) echo "bench-hotsync.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done
work=${work:-$build/bench-hotsync}
if [ -z "$windows" ] && [ -f build/windows/bin/korvel-host.exe ]; then windows=build/windows; fi
[ "$windows" = none ] && windows=

if [ ! -x "$build/bin/korvel-hotsync" ] || [ ! -x "$build/bin/korvel-bench-image" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target korvel-hotsync korvel-bench-image >/dev/null
fi
hotsync=$build/bin/korvel-hotsync
if [ ! -x /usr/bin/time ]; then
    echo "bench-hotsync.sh: /usr/bin/time is missing (apt-get install time)" >&2
    exit 1
fi

sizes=(8000 16000 32000 65000)
exercises=1000
clock=3793000000
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

# Median wall time in ns of `runs` runs of the command; the runs' peak RSS (KB, the
# largest) goes to $work/rss and their median CPU time (user + system, ns) to $work/cpu.
timed() {
    local i start end
    : >"$work/rss.all"
    : >"$work/cpu.all"
    for ((i = 0; i < runs; i++)); do
        start=$(now)
        /usr/bin/time -f '%M %U %S' -o "$work/usage" "$@" >/dev/null
        end=$(now)
        awk '{ print $1 >> "'"$work/rss.all"'"; printf "%.0f\n", ($2 + $3) * 1e9 >> "'"$work/cpu.all"'" }' "$work/usage"
        echo $((end - start))
    done | median
    sort -n "$work/rss.all" | tail -1 >"$work/rss"
    median <"$work/cpu.all" >"$work/cpu"
}

floor() {
    local image=$1 i start end
    for ((i = 0; i < runs; i++)); do
        rm -f "$work/floor-1" "$work/floor-2"
        start=$(now)
        dd if="$image" of="$work/floor-1" bs=1M conv=fsync status=none
        dd if="$image" of="$work/floor-2" bs=1M conv=fsync status=none
        end=$(now)
        echo $((end - start))
    done | median
}

echo "native: $hotsync, $runs runs each, in $work ($(df -h --output=source "$work" | tail -1))"
printf '%8s %9s %9s %10s %8s %9s %10s %6s %10s %8s %8s\n' records image_MB export_MB hotsync_ms cpu_ms floor_ms nothing_ms ratio us/record peak_MB peak/img
declare -A native_ms
for n in "${sizes[@]}"; do
    image=$work/korvel-$n.pdb
    "$build/bin/korvel-bench-image" --records "$n" --exercises "$exercises" "$image"
    user=$work/native-$n
    args=(--handheld "$image" --user-dir "$user" --clock "$clock" --log "$work/native-$n.log")
    "$hotsync" "${args[@]}" >/dev/null  # the previous files every timed run replaces
    t=$(timed "$hotsync" "${args[@]}")
    rss=$(cat "$work/rss")
    cpu=$(cat "$work/cpu")
    f=$(floor "$image")
    idle=$(timed "$hotsync" "${args[@]}" --action nothing)
    native_ms[$n]=$t
    image_bytes=$(stat -c %s "$image")
    export_bytes=$(stat -c %s "$user/KorvelExport.xls")
    awk -v n="$n" -v ib="$image_bytes" -v eb="$export_bytes" -v t="$t" -v cpu="$cpu" -v f="$f" -v idle="$idle" \
        -v rss="$rss" 'BEGIN {
        printf "%8d %9.2f %9.2f %10.1f %8.1f %9.1f %10.1f %6.2f %10.2f %8.1f %8.2f\n", n, ib / 1048576, eb / 1048576,
               t / 1e6, cpu / 1e6, f / 1e6, idle / 1e6, t / f, t / 1e3 / n, rss / 1024, rss * 1024 / ib }'
done
first=${sizes[0]}
last=${sizes[${#sizes[@]} - 1]}
awk -v a="${native_ms[$first]}" -v b="${native_ms[$last]}" -v na="$first" -v nb="$last" 'BEGIN {
    printf "growth %d -> %d records: time x%.2f for records x%.2f\n", na, nb, b / a, nb / na }'

if [ -n "$windows" ]; then
    wine_run=$windows/wine-run.sh
    host=$windows/bin/korvel-host.exe
    if [ ! -x "$wine_run" ] || [ ! -f "$host" ]; then
        echo "bench-hotsync.sh: $host or $wine_run is missing; build the windows preset" >&2
        exit 1
    fi
    # The prefix exists and its wine server runs before the first timed run; back to
    # back, the runs then share that server.
    "$wine_run" cmd /c exit 0 >/dev/null 2>&1
    echo
    echo "windows under wine: $host through $wine_run, $runs runs each"
    printf '%8s %10s %10s %10s %10s\n' records run_ms nothing_ms net_ms us/record
    declare -A wine_net
    for n in "${sizes[@]}"; do
        image=$work/korvel-$n.pdb
        win_image=$("$wine_run" winepath -w "$image" 2>/dev/null | tr -d '\r')
        win_user=$("$wine_run" winepath -w "$work/wine-$n" 2>/dev/null | tr -d '\r')
        win_log=$("$wine_run" winepath -w "$work/wine-$n.log" 2>/dev/null | tr -d '\r')
        args=(--handheld "$win_image" --user-dir "$win_user" --clock "$clock" --log "$win_log")
        "$wine_run" "$host" "${args[@]}" >/dev/null
        if ! cmp -s "$work/wine-$n/KorvelExport.xls" "$work/native-$n/KorvelExport.xls" ||
           ! cmp -s "$work/wine-$n/Backup/Korvel_DB.pdb" "$work/native-$n/Backup/Korvel_DB.pdb"; then
            echo "bench-hotsync.sh: korvel-host.exe and korvel-hotsync wrote different files for $n records" >&2
            exit 1
        fi
        t=$(timed "$wine_run" "$host" "${args[@]}")
        idle=$(timed "$wine_run" "$host" "${args[@]}" --action nothing)
        wine_net[$n]=$((t - idle))
        awk -v n="$n" -v t="$t" -v idle="$idle" 'BEGIN {
            printf "%8d %10.1f %10.1f %10.1f %10.2f\n", n, t / 1e6, idle / 1e6, (t - idle) / 1e6, (t - idle) / 1e3 / n }'
    done
    awk -v a="${wine_net[$first]}" -v b="${wine_net[$last]}" -v na="$first" -v nb="$last" 'BEGIN {
        printf "growth %d -> %d records (net of start-up): time x%.2f for records x%.2f\n", na, nb, b / a, nb / na }'
fi
