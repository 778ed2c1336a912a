#!/usr/bin/env bash
# Screenshots of the two "Change HotSync Action" dialogs as a user sees them: each is
# opened through KorvelConduit.dll (CfgConduit for 101, ConfigureConduit for 399) under
# wine on a virtual X display, and saved as dialog-101.png and dialog-399.png in
# BUILD_DIR/screenshots. Fonts differ between machines, so the committed pictures in
# docs/ are replaced only with --update.
#   scripts/screenshot-dialogs.sh [--update] [BUILD_DIR]   (default build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
update=""
if [ "${1:-}" = "--update" ]; then
    update=1
    shift
fi
case "${1:-}" in
    -*) echo "usage: scripts/screenshot-dialogs.sh [--update] [BUILD_DIR]" >&2; exit 2 ;;
esac
build=$(cd "${1:-build/windows}" && pwd)
bin=$build/bin
if [ -n "$update" ]; then out=$PWD/docs; else out=$build/screenshots; fi

for tool in Xvfb import wine; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ ! -f "$bin/korvel-dialog-show.exe" ] || [ ! -f "$bin/KorvelConduit.dll" ]; then
    echo "build the windows preset first: cmake --preset windows && cmake --build --preset windows" >&2
    exit 1
fi

work=$(mktemp -d)
xvfb=""
export WINEPREFIX=$build/wineprefix-screenshots
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$xvfb" ] && kill "$xvfb" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, on a free number, whatever DISPLAY says.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/number" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do
    [ -s "$work/number" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/number")"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the wine prefix $WINEPREFIX (once)"
    wineboot -i >/dev/null 2>&1
fi
# The caption's close box is a Marlett glyph; Debian's wine ships the font but does
# not find it unless it is in the prefix's font folder.
for fonts in /usr/share/wine/fonts /usr/lib/wine/fonts; do
    if [ -f "$fonts/marlett.ttf" ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
        cp "$fonts/marlett.ttf" "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
done
# No window manager runs here: wine draws the captions and frames itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

mkdir -p "$out"
for dialog in 101 399; do
    mkfifo "$work/in-$dialog"
    (cd "$bin" && exec wine korvel-dialog-show.exe "$dialog" <"$work/in-$dialog" >"$work/rect-$dialog") &
    shown=$!
    exec 4>"$work/in-$dialog"
    for _ in $(seq 600); do
        [ -s "$work/rect-$dialog" ] && break
        kill -0 "$shown" 2>/dev/null || break
        sleep 0.1
    done
    read -r x y width height < <(tr -d '\r' <"$work/rect-$dialog") || {
        echo "dialog $dialog did not appear" >&2
        exit 1
    }
    import -window root -crop "${width}x${height}+${x}+${y}" +repage \
        -strip -define png:exclude-chunks=date,time "$out/dialog-$dialog.png"
    echo "$out/dialog-$dialog.png: ${width}x${height}"
    echo >&4
    exec 4>&-
    wait "$shown"
done
