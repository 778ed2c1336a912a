#!/bin/sh
# The dialog tests' virtual display, as a CTest fixture:
#   virtual-display.sh start|stop STATE_DIR WINE_PREFIX RUN_WRAPPER
# start: an Xvfb on a free display number (written to STATE_DIR/display), then the
# dialog tests' wine prefix booted on it. stop: that prefix's wine server, then Xvfb.
# A display left behind by an interrupted run is stopped before a new one starts.
set -eu
action=$1
state=$2
prefix=$3
run=$4

stop_display() {
    if [ -d "$prefix" ]; then
        WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    fi
    if [ -s "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" >/dev/null 2>&1 || true
    fi
    rm -f "$state/xvfb.pid" "$state/display" "$state/number"
}

case "$action" in
start)
    stop_display
    command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
    mkdir -p "$state"
    : >"$state/number"
    # Xvfb writes its display number to fd 3 once it accepts clients.
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$state/number" </dev/null >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    waited=0
    while [ ! -s "$state/number" ]; do
        if [ "$waited" -ge 300 ] || ! kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
            echo "Xvfb did not start:" >&2
            cat "$state/xvfb.log" >&2
            stop_display
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    echo ":$(head -n 1 "$state/number")" >"$state/display"
    echo "virtual display $(cat "$state/display")"
    "$run" cmd /c exit 0
    # No window manager runs here: unless wine manages its windows itself, it waits
    # two seconds for one on every window that closes.
    "$run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
    ;;
stop)
    stop_display
    ;;
*)
    echo "usage: $0 start|stop STATE_DIR WINE_PREFIX RUN_WRAPPER" >&2
    exit 2
    ;;
esac
