#!/usr/bin/env bash
# Runs a test program on a private X server with a window manager (Xvfb and
# openbox), with Qt's X11 platform. Exit code 77 when either is missing.
# Usage: on_virtual_screen.sh PROGRAM [ARGUMENTS...]
set -u
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
stop_screen() {
    kill "${pids[@]}" 2>/dev/null
    wait "${pids[@]}" 2>/dev/null
    pids=()
}
trap 'stop_screen; rm -rf "$work"' EXIT

# A child that has ended stays a zombie until it is waited for: kill -0 still
# finds it, its state in /proc does not.
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Ready once it has announced what it supports; on a loaded machine that takes a while.
wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
        && xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW'
}

# Both come up on a fresh display, or both are stopped and the reason is in
# $work/failure with their own output.
start_screen() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids=("$!")
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "Xvfb did not start" >"$work/failure"; return 1; }
    export DISPLAY=":$(head -n 1 "$work/display")"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 300); do
        wm_ready && return 0
        alive "${pids[0]}" && alive "${pids[1]}" || break
        sleep 0.1
    done
    wm_ready && return 0
    echo "openbox did not start on $DISPLAY" >"$work/failure"
    return 1
}

# A screen that does not come up is the machine's trouble, not the test's: it is
# started afresh, twice at most, before the test is given up.
for attempt in 1 2 3; do
    start_screen && break
    echo "attempt $attempt: $(cat "$work/failure")"
    for process in "${pids[@]}"; do
        alive "$process" || echo "  process $process has ended"
    done
    sed 's/^/  Xvfb: /' "$work/xvfb.log"
    sed 's/^/  openbox: /' "$work/openbox.log" 2>/dev/null
    stop_screen
    [ "$attempt" -lt 3 ] || { echo "FAIL: no X server with a window manager"; exit 1; }
done
# No desktop portal runs beside the virtual screen. Qt 6.8 asks for one when it
# starts and, with no answer by the exit, leaves its D-Bus watcher behind, which the
# sanitizer build reports as a leak: the program is not to look for one.
QT_NO_XDG_DESKTOP_PORTAL=1 QT_QPA_PLATFORM=xcb "$@"
