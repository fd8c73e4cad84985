#!/usr/bin/env bash
# A later copy started while the first copy's press is in a phase (the first copy's
# own thread waits on no server call) ends within its normal time, about its own
# two-second splash, and brings the first copy forward; SIGTERM then ends the
# first copy at once.
# Runs on the X server of on_virtual_screen.sh. Usage: later_copy_during_a_phase.sh PROGRAM
set -u
source "$(dirname "$0")/../../scripts/common.sh"
program=${1:?usage: later_copy_during_a_phase.sh PROGRAM}
caption="Backup et Restore  base de données"
work=$(mktemp -d)
started=()
cleanup() {
    kill "${started[@]}" 2>/dev/null
    wait "${started[@]}" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
wait_until() {  # about 30 seconds
    local tries=300
    until "$@"; do tries=$((tries - 1)); [ "$tries" -gt 0 ] || return 1; sleep 0.1; done
}
main_window_of() { xdotool search --all --onlyvisible --pid "$1" --name "^$caption\$" 2>/dev/null | head -n 1; }
has_main_window() { [ -n "$(main_window_of "$1")" ]; }
backup_running() { [ -s "$work/current/data/b.FBK" ]; }

# The server writes and replaces files in the data folder.
mkdir -p "$work/current/data" "$work/bin"
chmod 0755 "$work" "$work/current"
chgrp firebird "$work/current/data" 2>/dev/null && chmod 2775 "$work/current/data" || chmod 0777 "$work/current/data"
as_admin isql-fb -q -b <<SQL || fail "cannot create the database"
create database 'localhost:$work/current/data/b.QDX' page_size 8192;
create table ITEMS (ID integer not null primary key, NAME varchar(60));
commit;
set term ^;
execute block as declare i integer = 1; begin
  while (i <= 1500000) do begin insert into ITEMS values (:i, 'article ' || :i); i = i + 1; end
end^
set term ;^
commit;
SQL

# Under a name of its own, so that no other run of the program interferes.
copy="$work/bin/$(basename "$program")_$$"
cp "$program" "$copy"
(cd "$work/current" && exec "$copy") >"$work/first.log" 2>&1 &
first_pid=$!
started+=("$first_pid")
wait_until has_main_window "$first_pid" || fail "the first copy shows no window"
first_window=$(main_window_of "$first_pid")
xdotool windowactivate --sync "$first_window"
xdotool mousemove --window "$first_window" 150 28 click 1
sleep 0.3
xdotool mousemove --window "$first_window" 187 153 click 1
wait_until backup_running || fail "the press did not start"

start=$(date +%s%N)
(cd "$work/current" && exec "$copy") >"$work/later.log" 2>&1 &
later_pid=$!
started+=("$later_pid")
wait_until bash -c "! kill -0 $later_pid 2>/dev/null" || fail "the later copy did not end"
wait "$later_pid"
status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
active=$(xdotool getactivewindow 2>/dev/null)
echo "the later copy ended with $status after $elapsed_ms ms; active window $active, first copy's $first_window"
[ "$status" -eq 0 ] || fail "the later copy ended with exit code $status"
[ "$elapsed_ms" -lt 6000 ] || fail "the later copy took $elapsed_ms ms (its splash alone takes 2000 ms)"
[ -s "$work/current/data/b.FBK" ] || fail "the press was no longer in a phase when the later copy ended"
[ "$active" = "$first_window" ] || fail "the first copy was not brought forward"

# A logout or a kill ends the first copy at once, phase or not.
kill -TERM "$first_pid"
wait_until bash -c "! kill -0 $first_pid 2>/dev/null" || fail "the first copy did not end on SIGTERM"
echo "all checks passed"
