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
cleanup() {
    kill "${pids[@]}" 2>/dev/null
    wait "${pids[@]}" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=("$!")
# Ready once it has announced what it supports; on a loaded machine that takes a while.
wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
        && xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW'
}
for _ in $(seq 300); do wm_ready && break; sleep 0.1; done
wm_ready || { echo "FAIL: openbox did not start"; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
