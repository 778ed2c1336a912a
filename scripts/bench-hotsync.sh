#!/usr/bin/env bash
# The HotSync benchmark: whole HotSync runs of generated handhelds, each measured against
# the durable floor in the same round. The floor (korvel-bench-floor) is the least work
# that leaves the HotSync's files safely on disk: it reads the image, then writes that
# very run's export and backup, byte for byte, each to a temporary file, flushed,
# renamed over the file and its folder flushed, as a crash-safe HotSync does. Every
# round runs, back to back, the floor, the old floor (the image copied to two files with
# dd conv=fsync, kept beside the new one for one release), the native HotSync
# (korvel-hotsync) and its --action nothing run, then the same two of the baseline
# build, then, with a windows build, the same two through KorvelConduit.dll under wine
# (korvel-host.exe); every other round in the reverse order. The times are medians over
# the rounds of each round's own ratios, so that a busy moment weighs on both sides of a
# ratio alike. After the
# rounds, each build's run is counted once under callgrind (instructions, which noise
# does not move), once under massif (the heap's peak) and three times for its page faults.
#
#   bash scripts/bench-hotsync.sh [--build DIR] [--baseline DIR] [--windows DIR|none]
#                                 [--runs N] [--sizes "RECORDS:EXERCISES ..."] [--work DIR]
#
#   --build     the native build tree (default build/native); its korvel-hotsync,
#               korvel-bench-image and korvel-bench-floor are built when missing
#   --baseline  another native build tree (an earlier commit's, say) measured in the same
#               rounds; its outputs must match the build's byte for byte
#   --windows   the windows build tree (default build/windows when it holds
#               korvel-host.exe); "none" skips wine
#   --runs      rounds per size (default 21)
#   --sizes     the images, records:exercises each (default "8000:125 65000:1000")
#   --work      where images and outputs go (default BUILD/bench-hotsync); both floors
#               write there too, so that every program writes to the same file system
#
# Columns, one line per build and size (times in ms, medians over the rounds):
#   build               "build" or "baseline"
#   records, ex, img_MB the handheld image: records, exercises, size
#   durable, old        the durable floor and the old floor (two dd conv=fsync copies)
#   hotsync, ratio      the HotSync (KORVEL_WORKBOOK=skip), and HotSync / durable floor
#   old_r               HotSync / old floor
#   nothing, n/floor    its --action nothing run, and nothing / durable floor
#   vs_base             the HotSync / the baseline's HotSync (paired; build line only)
#   faults              the HotSync's minor page faults (median of three runs)
#   Minstr              millions of instructions of the HotSync (callgrind)
#   heap_MB, heap/img   the heap's peak (massif: requested bytes and the allocator's
#                       own) less the image's bytes, which the emulated handheld holds as
#                       a device holds its memory; and its ratio to the image
#   wine_net, nat_net   with wine: each build's HotSync net of its own --action nothing run
#   wine/nat            wine_net / nat_net (paired)
set -euo pipefail
# The HotSync without its workbook step, which scripts/bench-workbook.sh times on its own.
export KORVEL_WORKBOOK=skip
cd "$(dirname "$0")/.."

build=build/native
baseline=
windows=
runs=21
sizes="8000:125 65000:1000"
work=
. scripts/bench-options.sh
bench_options "$0" 45 "build baseline windows runs sizes work" "" "$@"
work=${work:-$build/bench-hotsync}
if [ -z "$windows" ] && [ -f build/windows/bin/korvel-host.exe ]; then windows=build/windows; fi
[ "$windows" = none ] && windows=

for tool in /usr/bin/time valgrind; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench-hotsync.sh: $tool is missing (apt-get install time valgrind)" >&2
        exit 1
    fi
done
if [ ! -x "$build/bin/korvel-hotsync" ] || [ ! -x "$build/bin/korvel-bench-image" ] ||
   [ ! -x "$build/bin/korvel-bench-floor" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target korvel-hotsync korvel-bench-image korvel-bench-floor >/dev/null
fi
if [ -n "$baseline" ] && [ ! -x "$baseline/bin/korvel-hotsync" ]; then
    echo "bench-hotsync.sh: $baseline/bin/korvel-hotsync is missing; build the baseline first" >&2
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

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
floor_program=$build/bin/korvel-bench-floor
clock=3793000000
# The builds measured: the build and, when given, the baseline.
labels=(build)
programs=("$build/bin/korvel-hotsync")
if [ -n "$baseline" ]; then
    labels+=(baseline)
    programs+=("$baseline/bin/korvel-hotsync")
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median of column `column` of the rounds file `file`.
col() { awk -v c="$2" '{ print $c }' "$1" | median; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs the command once, its output discarded; sets `elapsed` to its wall time in
# microseconds (no process of its own is started for the clock).
timed() {
    local start=${EPOCHREALTIME/./}
    "$@" >/dev/null
    elapsed=$((${EPOCHREALTIME/./} - start))
}

old_floor() {
    rm -f "$work/old-floor-1" "$work/old-floor-2"
    dd if="$1" of="$work/old-floor-1" bs=1M conv=fsync status=none
    dd if="$1" of="$work/old-floor-2" bs=1M conv=fsync status=none
}

# The HotSync's arguments for build `b` and size `n`.
hotsync_args() { echo --handheld "$work/korvel-$2.pdb" --user-dir "$work/$1-$2" --clock "$clock" --log "$work/$1-$2.log"; }

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"
echo "  file system $(df --output=source,fstype "$work" | tail -1 | tr -s ' '), load average at the start $(loadavg)"
echo "build: ${programs[0]}; baseline: ${programs[1]:-none}; windows: ${host:-none}; $runs rounds per size"
printf '%-8s %6s %5s %6s %7s %6s %7s %5s %5s %7s %7s %7s %7s %7s %7s %7s' build records ex img_MB durable old hotsync \
    ratio old_r nothing n/floor vs_base faults Minstr heap_MB heap/img
[ -n "$windows" ] && printf ' %8s %7s %8s' wine_net nat_net wine/nat
printf '\n'

for size in $sizes; do
    n=${size%%:*}
    exercises=${size##*:}
    image=$work/korvel-$n.pdb
    "$build/bin/korvel-bench-image" --records "$n" --exercises "$exercises" "$image"
    image_bytes=$(stat -c %s "$image")
    # The previous files every timed run replaces, and the bytes the floor writes.
    for b in "${!labels[@]}"; do
        # shellcheck disable=SC2046
        "${programs[$b]}" $(hotsync_args "${labels[$b]}" "$n") >/dev/null
    done
    for b in "${!labels[@]}"; do
        for file in KorvelExport.xls Backup/Korvel_DB.pdb; do
            if ! cmp -s "$work/build-$n/$file" "$work/${labels[$b]}-$n/$file"; then
                echo "bench-hotsync.sh: the build and the baseline wrote different $file for $n records" >&2
                exit 1
            fi
        done
    done
    mkdir -p "$work/floor-$n/Backup" "$work/payload-$n"
    cp "$work/build-$n/KorvelExport.xls" "$work/build-$n/Backup/Korvel_DB.pdb" "$work/payload-$n/"
    floor_args=("$image" "$work/payload-$n/KorvelExport.xls" "$work/floor-$n/KorvelExport.xls"
                "$work/payload-$n/Korvel_DB.pdb" "$work/floor-$n/Backup/Korvel_DB.pdb")
    "$floor_program" "${floor_args[@]}"
    if [ -n "$windows" ]; then
        win() { "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
        wargs=(--handheld "$(win "$image")" --user-dir "$(win "$work/wine-$n")" --clock "$clock"
               --log "$(win "$work/wine-$n.log")")
        # Also starts the prefix's wine server, which the timed runs then share.
        "$wine_run" "$host" "${wargs[@]}" >/dev/null
        for file in KorvelExport.xls Backup/Korvel_DB.pdb; do
            if ! cmp -s "$work/wine-$n/$file" "$work/build-$n/$file"; then
                echo "bench-hotsync.sh: korvel-host.exe and korvel-hotsync wrote different $file for $n records" >&2
                exit 1
            fi
        done
    fi

    for b in "${!labels[@]}"; do : >"$work/rounds-${labels[$b]}-$n"; done
    # One step of a round: sets the step's times.
    step() {
        case $1 in
            durable) timed "$floor_program" "${floor_args[@]}"; floor=$elapsed ;;
            old) timed old_floor "$image"; old=$elapsed ;;
            wine)
                timed "$wine_run" "$host" "${wargs[@]}"
                local wt=$elapsed
                timed "$wine_run" "$host" "${wargs[@]}" --action nothing
                wnet=$((wt - elapsed)) ;;
            *)
                # shellcheck disable=SC2046
                timed "${programs[$1]}" $(hotsync_args "${labels[$1]}" "$n")
                sync_us[$1]=$elapsed
                # shellcheck disable=SC2046
                timed "${programs[$1]}" $(hotsync_args "${labels[$1]}" "$n") --action nothing
                idle_us[$1]=$elapsed ;;
        esac
    }
    steps=(durable old "${!labels[@]}")
    [ -n "$windows" ] && steps+=(wine)
    for ((i = 0; i < runs; i++)); do
        # Every other round runs its steps in the reverse order, so that no step always
        # follows the same one (a floor's flushes weigh on what comes next).
        declare -a sync_us=() idle_us=()
        wnet=0
        if ((i % 2 == 0)); then order=("${steps[@]}"); else order=(); for ((k = ${#steps[@]} - 1; k >= 0; k--)); do order+=("${steps[$k]}"); done; fi
        for s in "${order[@]}"; do step "$s"; done
        for b in "${!labels[@]}"; do
            # floor old hotsync ratio old_ratio nothing nothing/floor vs_base wine_net native_net wine/native
            awk -v f="$floor" -v o="$old" -v t="${sync_us[$b]}" -v idle="${idle_us[$b]}" -v base="$( ((b == 0)) && echo "${sync_us[1]:-0}" || echo 0)" \
                -v wnet="$wnet" 'BEGIN {
                net = t - idle
                printf "%d %d %d %.4f %.4f %d %.4f %.4f %d %d %.4f\n", f, o, t, t / f, t / o, idle, idle / f,
                       (base > 0 ? t / base : 0), wnet, net, (net > 0 ? wnet / net : 0) }' \
                >>"$work/rounds-${labels[$b]}-$n"
        done
    done

    for b in "${!labels[@]}"; do
        label=${labels[$b]}
        program=${programs[$b]}
        # shellcheck disable=SC2207
        args=($(hotsync_args "$label" "$n"))
        faults=$(for _ in 1 2 3; do
            /usr/bin/time -f '%R' -o "$work/usage" "$program" "${args[@]}" >/dev/null
            cat "$work/usage"
        done | median)
        instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "${args[@]}" 2>&1 >/dev/null |
            awk '/Collected :/ { print $NF }')
        valgrind --tool=massif --massif-out-file="$work/massif-$label-$n" "$program" "${args[@]}" >/dev/null 2>&1
        heap=$(awk -F= '/^mem_heap_B=/ { h = $2 } /^mem_heap_extra_B=/ { if (h + $2 > peak) peak = h + $2 }
                        END { print peak }' "$work/massif-$label-$n")
        rounds=$work/rounds-$label-$n
        awk -v label="$label" -v n="$n" -v ex="$exercises" -v ib="$image_bytes" -v f="$(col "$rounds" 1)" \
            -v o="$(col "$rounds" 2)" -v t="$(col "$rounds" 3)" -v r="$(col "$rounds" 4)" -v ro="$(col "$rounds" 5)" \
            -v idle="$(col "$rounds" 6)" -v ir="$(col "$rounds" 7)" -v vb="$(col "$rounds" 8)" \
            -v wnet="$(col "$rounds" 9)" -v net="$(col "$rounds" 10)" -v wr="$(col "$rounds" 11)" \
            -v faults="$faults" -v instr="$instructions" -v heap="$heap" -v wine="${windows:+1}" -v own_build=$((b == 0)) 'BEGIN {
            own = heap - ib
            printf "%-8s %6d %5d %6.2f %7.1f %6.1f %7.1f %5.2f %5.2f %7.1f %7.2f %7s %7d %7.1f %7.2f %7.2f", label, n, ex,
                   ib / 1048576, f / 1e3, o / 1e3, t / 1e3, r, ro, idle / 1e3, ir, (vb > 0 ? sprintf("%.3f", vb) : "-"),
                   faults, instr / 1e6, own / 1048576, own / ib
            # The DLL is of the build alone: the baseline line has no wine columns.
            if (wine && own_build) printf " %8.1f %7.1f %8.2f", wnet / 1e3, net / 1e3, wr
            else if (wine) printf " %8s %7.1f %8s", "-", net / 1e3, "-"
            printf "\n" }'
    done
done
echo "load average at the end $(loadavg)"
