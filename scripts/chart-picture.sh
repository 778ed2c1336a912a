#!/usr/bin/env bash
# The README's picture of an exercise's sheet and charts: the bundled sample's workbook
# (korvel-export), printed to PDF by LibreOffice headless, the page of "Bench Press"
# rendered by pdftoppm and trimmed.
#
#   bash scripts/chart-picture.sh [--build DIR] [--update]
#
# Writes BUILD/docs/workbook-chart.png (default build build/native); --update also
# replaces the committed docs/workbook-chart.png.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/native
update=
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --update) update=1; shift ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) echo "chart-picture.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done
for program in soffice pdftoppm pdftotext convert; do
    if ! command -v "$program" >/dev/null; then
        echo "chart-picture.sh: $program is missing (bash scripts/setup.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -x "$build/bin/korvel-export" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target korvel-export >/dev/null
fi

work=$build/docs/chart-picture
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$build/bin/korvel-export" -o "$work/KorvelLog.xlsx" examples/sample-handheld
# A profile of its own, so that a LibreOffice already running is not disturbed.
soffice "-env:UserInstallation=file://$work/profile" --headless --convert-to pdf --outdir "$work" \
    "$work/KorvelLog.xlsx" >/dev/null 2>&1
pages=$(pdfinfo "$work/KorvelLog.pdf" | sed -n 's/^Pages: *//p')
page=
for ((p = 1; p <= pages; p++)); do
    if pdftotext -f "$p" -l "$p" "$work/KorvelLog.pdf" - | grep -q '^Bench Press: Est. 1RM$'; then
        page=$p
        break
    fi
done
if [ -z "$page" ]; then
    echo "chart-picture.sh: no page of $work/KorvelLog.pdf shows the Bench Press chart" >&2
    exit 1
fi
pdftoppm -f "$page" -l "$page" -r 90 -png -singlefile "$work/KorvelLog.pdf" "$work/page"
picture=$build/docs/workbook-chart.png
convert "$work/page.png" -trim -bordercolor white -border 12 -strip "$picture"
echo "Wrote $picture (page $page of the sample's workbook)"
if [ -n "$update" ]; then
    cp "$picture" docs/workbook-chart.png
    echo "Replaced docs/workbook-chart.png"
fi
