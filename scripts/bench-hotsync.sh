#!/usr/bin/env bash
# The HotSync benchmark: whole HotSync runs of generated handhelds of 8,000, 16,000,
# 32,000 and 65,000 records with 1,000 exercises, each measured beside the floor in
# the same round: copying the image to two files, each flushed to disk (dd
# conv=fsync), as the export and the backup are. Every round runs, back to back and
# in this order, the floor, the native HotSync (korvel-hotsync), its --action nothing
# run and, with a windows build, the same two through KorvelConduit.dll under wine
# (korvel-host.exe); the figures are medians over the rounds of each round's own
# ratios, so that a busy moment weighs on both sides of a ratio alike.
#
#   bash scripts/bench-hotsync.sh [--build DIR] [--windows DIR|none] [--runs N] [--work DIR]
#
#   --build    the native build tree (default build/native); its korvel-hotsync and
#              korvel-bench-image are built when missing
#   --windows  the windows build tree (default build/windows when it holds
#              korvel-host.exe); "none" skips wine
#   --runs     rounds per size (default 9)
#   --work     where images and outputs go (default BUILD/bench-hotsync); the floor
#              is copied there too, so both write to the same file system
#
# Columns (times in ms, medians over the rounds):
#   records, image_MB   the handheld image
#   floor               the two flushed copies of the image
#   hotsync, ratio      the native HotSync, and HotSync / floor (paired per round)
#   us/rec              the native HotSync per record
#   peak_MB             the native run's peak resident set (/usr/bin/time %M, the
#                       whole process: the emulated handheld's copy of the image too)
#   own_MB, own/img     the conduit's own peak: peak_MB less the image's bytes, which
#                       the emulated handheld holds as a device would; and its ratio
#                       to the image's size
#   nothing, n/floor    a native run with --action nothing (start-up and the image's
#                       check), and nothing / floor (paired)
#   wine_net, nat_net   each build's HotSync net of its own --action nothing run
#   wine/nat            wine_net / nat_net (paired)
set -euo pipefail
# The HotSync without its workbook step, which scripts/bench-workbook.sh times on its own.
export KORVEL_WORKBOOK=skip
cd "$(dirname "$0")/.."

build=build/native
windows=
runs=9
work=
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --windows) windows=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        -h|--help) sed -n '2,34p' "$0"; exit 0 ;;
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
if [ -n "$windows" ]; then
    wine_run=$windows/wine-run.sh
    host=$windows/bin/korvel-host.exe
    if [ ! -x "$wine_run" ] || [ ! -f "$host" ]; then
        echo "bench-hotsync.sh: $host or $wine_run is missing; build the windows preset" >&2
        exit 1
    fi
fi

sizes=(8000 16000 32000 65000)
exercises=1000
clock=3793000000
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs the command once; prints its wall time in ns. With a file as first argument,
# its peak resident set (KB) is appended there.
timed() {
    local rss=$1 start end
    shift
    start=$(now)
    if [ "$rss" = - ]; then
        "$@" >/dev/null
    else
        /usr/bin/time -f '%M' -o "$work/usage" "$@" >/dev/null
    fi
    end=$(now)
    [ "$rss" = - ] || cat "$work/usage" >>"$rss"
    echo $((end - start))
}

floor() {
    local image=$1 start end
    rm -f "$work/floor-1" "$work/floor-2"
    start=$(now)
    dd if="$image" of="$work/floor-1" bs=1M conv=fsync status=none
    dd if="$image" of="$work/floor-2" bs=1M conv=fsync status=none
    end=$(now)
    echo $((end - start))
}

# The median of column `column` of the rounds file `file`.
col() { awk -v c="$2" '{ print $c }' "$1" | median; }

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"
echo "  file system $(df --output=source,fstype "$work" | tail -1 | tr -s ' '), load average at the start $(loadavg)"
echo "native: $hotsync; windows: ${host:-none}; $runs rounds per size"
printf '%7s %8s %6s %7s %5s %6s %7s %7s %7s %7s %7s %8s %7s %8s\n' records image_MB floor hotsync ratio us/rec \
    peak_MB own_MB own/img nothing n/floor wine_net nat_net wine/nat
declare -A native_ms
for n in "${sizes[@]}"; do
    image=$work/korvel-$n.pdb
    "$build/bin/korvel-bench-image" --records "$n" --exercises "$exercises" "$image"
    args=(--handheld "$image" --user-dir "$work/native-$n" --clock "$clock" --log "$work/native-$n.log")
    "$hotsync" "${args[@]}" >/dev/null  # the previous files every timed run replaces
    if [ -n "$windows" ]; then
        win_image=$("$wine_run" winepath -w "$image" 2>/dev/null | tr -d '\r')
        win_user=$("$wine_run" winepath -w "$work/wine-$n" 2>/dev/null | tr -d '\r')
        win_log=$("$wine_run" winepath -w "$work/wine-$n.log" 2>/dev/null | tr -d '\r')
        wargs=(--handheld "$win_image" --user-dir "$win_user" --clock "$clock" --log "$win_log")
        # Also starts the prefix's wine server, which the timed runs then share.
        "$wine_run" "$host" "${wargs[@]}" >/dev/null
        if ! cmp -s "$work/wine-$n/KorvelExport.xls" "$work/native-$n/KorvelExport.xls" ||
           ! cmp -s "$work/wine-$n/Backup/Korvel_DB.pdb" "$work/native-$n/Backup/Korvel_DB.pdb"; then
            echo "bench-hotsync.sh: korvel-host.exe and korvel-hotsync wrote different files for $n records" >&2
            exit 1
        fi
    fi
    rounds=$work/rounds-$n
    : >"$rounds"
    : >"$work/rss-$n"
    for ((i = 0; i < runs; i++)); do
        f=$(floor "$image")
        t=$(timed "$work/rss-$n" "$hotsync" "${args[@]}")
        idle=$(timed - "$hotsync" "${args[@]}" --action nothing)
        wt=0
        widle=0
        if [ -n "$windows" ]; then
            wt=$(timed - "$wine_run" "$host" "${wargs[@]}")
            widle=$(timed - "$wine_run" "$host" "${wargs[@]}" --action nothing)
        fi
        # floor hotsync ratio nothing nothing/floor wine_net native_net wine/native
        awk -v f="$f" -v t="$t" -v idle="$idle" -v wt="$wt" -v widle="$widle" 'BEGIN {
            net = t - idle; wnet = wt - widle
            printf "%d %d %.4f %d %.4f %d %d %.4f\n", f, t, t / f, idle, idle / f, wnet, net, (net > 0 ? wnet / net : 0) }' \
            >>"$rounds"
    done
    native_ms[$n]=$(col "$rounds" 2)
    image_bytes=$(stat -c %s "$image")
    rss=$(median <"$work/rss-$n")
    awk -v n="$n" -v ib="$image_bytes" -v f="$(col "$rounds" 1)" -v t="${native_ms[$n]}" -v r="$(col "$rounds" 3)" \
        -v idle="$(col "$rounds" 4)" -v ir="$(col "$rounds" 5)" -v wnet="$(col "$rounds" 6)" \
        -v net="$(col "$rounds" 7)" -v wr="$(col "$rounds" 8)" -v rss="$rss" -v wine="${windows:+1}" 'BEGIN {
        own = rss * 1024 - ib
        printf "%7d %8.2f %6.1f %7.1f %5.2f %6.2f %7.1f %7.1f %7.2f %7.1f %7.2f", n, ib / 1048576, f / 1e6, t / 1e6, r,
               t / 1e3 / n, rss / 1024, own / 1048576, own / ib, idle / 1e6, ir
        if (wine) printf " %8.1f %7.1f %8.2f\n", wnet / 1e6, net / 1e6, wr; else printf " %8s %7.1f %8s\n", "-", net / 1e6, "-" }'
done
first=${sizes[0]}
last=${sizes[${#sizes[@]} - 1]}
awk -v a="${native_ms[$first]}" -v b="${native_ms[$last]}" -v na="$first" -v nb="$last" 'BEGIN {
    printf "growth %d -> %d records: native time x%.2f for records x%.2f\n", na, nb, b / a, nb / na }'
echo "load average at the end $(loadavg)"
