#!/usr/bin/env bash
# Two copies of the program on a private X server with a window manager.
# The second copy brings the first one forward and ends by itself with exit code
# 0; the first keeps its list, selection and logs, shows no second splash and is
# the active window afterwards, unless it was minimised. A copy under another file
# name runs alongside, and a copy killed with SIGKILL does not refuse the next one.
#
# Usage: two_copies.sh PROGRAM. Exit code 77 when Xvfb, openbox or the X tools
# are missing.
set -u

program=${1:?usage: two_copies.sh PROGRAM}
for tool in Xvfb openbox xdotool xprop import compare; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

caption="Backup et Restore  base de données"
work=$(mktemp -d /tmp/two_copies.XXXXXX)
started=()
failures=0
copy_name=

# The copies keep their single-instance record and sockets in a runtime folder of
# their own, as a desktop session gives one.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# No desktop portal here either (see tests/live_window/on_virtual_screen.sh).
export QT_NO_XDG_DESKTOP_PORTAL=1

cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null
    done
    # Copies ended by a signal leave their record and socket behind, in the work folder.
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Polls a condition for up to about 20 seconds.
wait_until() {
    local tries=200
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

main_window_of() {
    xdotool search --all --onlyvisible --pid "$1" --name "^$caption\$" 2>/dev/null | head -n 1
}

has_main_window() {
    [ -n "$(main_window_of "$1")" ]
}

visible_window_count() {
    xdotool search --all --onlyvisible --pid "$1" --class '.' 2>/dev/null | wc -l
}

window_manager_runs() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

is_minimised() {
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'
}

# Starts a copy from the work folder; its pid goes to $copy_pid.
start_copy() {
    (cd "$work/current" && exec "$1") >"$work/$(basename "$1").$RANDOM.log" 2>&1 &
    copy_pid=$!
    started+=("$copy_pid")
}

# Runs a later copy to its end while watching that the first copy shows no
# other window. Sets $later_status and $later_seen (windows the later copy showed).
run_later_copy() {
    local first_pid=$1 tries=300
    start_copy "$copy_name"
    local later_pid=$copy_pid
    later_seen=0
    while kill -0 "$later_pid" 2>/dev/null && [ "$tries" -gt 0 ]; do
        local shown
        shown=$(visible_window_count "$later_pid")
        [ "$shown" -gt "$later_seen" ] && later_seen=$shown
        if [ "$(visible_window_count "$first_pid")" -gt 1 ]; then
            fail "the first copy showed another window (a second splash?)"
        fi
        tries=$((tries - 1))
        sleep 0.1
    done
    if kill -0 "$later_pid" 2>/dev/null; then
        fail "the later copy did not end by itself"
        kill -9 "$later_pid"
    fi
    wait "$later_pid"
    later_status=$?
}

snapshot() {
    import -silent -window "$1" "$2" 2>/dev/null
}

same_picture() {
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}

# --- the X server and the window manager --------------------------------------
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
started+=("$!")
wait_until test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
started+=("$!")
wait_until window_manager_runs || { echo "FAIL: openbox did not start"; exit 1; }
echo "X server on $DISPLAY"

# --- the program under a name of its own, so that no other run interferes ------
mkdir -p "$work/bin" "$work/current/data"
: >"$work/current/data/x.QDX"
copy_name="$work/bin/$(basename "$program")_$$"
cp "$program" "$copy_name"
cp "$program" "$work/bin/other_name"

# --- first copy: select the entry ------------------------------------------------
start_copy "$copy_name"
first_pid=$copy_pid
wait_until has_main_window "$first_pid" || { echo "FAIL: the first copy shows no window"; exit 1; }
first_window=$(main_window_of "$first_pid")
wait_until is_active "$first_window" || xdotool windowactivate --sync "$first_window"
xdotool mousemove --window "$first_window" 150 28 click 1
sleep 0.5
snapshot "$first_window" "$work/before.png"

# --- a copy under another file name runs alongside and takes the focus -----------
start_copy "$work/bin/other_name"
other_pid=$copy_pid
if wait_until has_main_window "$other_pid"; then
    other_window=$(main_window_of "$other_pid")
    wait_until is_active "$other_window" || xdotool windowactivate --sync "$other_window"
    kill -0 "$other_pid" 2>/dev/null || fail "the copy named other_name did not keep running"
else
    fail "the copy named other_name shows no window"
    other_window=
fi

# --- a second copy brings the first forward and ends ------------------------------
run_later_copy "$first_pid"
[ "$later_status" -eq 0 ] || fail "the second copy ended with exit code $later_status"
[ "$later_seen" -gt 0 ] || fail "the second copy showed nothing of its own start-up"
kill -0 "$first_pid" 2>/dev/null || fail "the first copy ended"
kill -0 "$other_pid" 2>/dev/null || fail "the copy named other_name ended"
wait_until is_active "$first_window" \
    || fail "the first copy is not the active window (active: $(xdotool getactivewindow getwindowname 2>&1))"
[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$caption" ] || fail "the active window has another name"
sleep 0.5
snapshot "$first_window" "$work/after.png"
same_picture "$work/before.png" "$work/after.png" \
    || fail "the first copy's window changed (list, selection or logs)"

# --- with the first copy minimised, it stays minimised ---------------------------
xdotool windowminimize "$first_window"
wait_until is_minimised "$first_window" || fail "the first copy could not be minimised"
[ -n "$other_window" ] && xdotool windowactivate --sync "$other_window" 2>/dev/null
run_later_copy "$first_pid"
[ "$later_status" -eq 0 ] || fail "the copy started over a minimised first copy ended with $later_status"
sleep 0.5
is_minimised "$first_window" || fail "the minimised first copy did not stay minimised"
is_active "$first_window" && fail "the minimised first copy became the active window"

# --- a copy killed earlier does not refuse the next one ---------------------------
kill -9 "$first_pid"
wait "$first_pid" 2>/dev/null
start_copy "$copy_name"
new_first_pid=$copy_pid
if wait_until has_main_window "$new_first_pid"; then
    new_first_window=$(main_window_of "$new_first_pid")
    [ -n "$other_window" ] && xdotool windowactivate --sync "$other_window" 2>/dev/null
    run_later_copy "$new_first_pid"
    [ "$later_status" -eq 0 ] || fail "the copy after the restarted one ended with $later_status"
    kill -0 "$new_first_pid" 2>/dev/null || fail "the copy started after the killed one was refused"
    wait_until is_active "$new_first_window" || fail "the copy started after the killed one was not brought forward"
else
    fail "the copy started after the killed one shows no window"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
