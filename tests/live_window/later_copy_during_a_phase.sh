#!/usr/bin/env bash
# A later copy started while the first copy's press is in a phase (the first copy's
# own thread waits on no server call) ends within its normal time, about its own
# two-second splash, and brings the first copy forward; SIGTERM then ends the
# first copy at once.
# Runs on the X server of on_virtual_screen.sh. Usage: later_copy_during_a_phase.sh PROGRAM
source "$(dirname "$0")/../scripts/testlib.sh"
source "$project/scripts/common.sh"
program=${1:?usage: later_copy_during_a_phase.sh PROGRAM}
caption="Backup et Restore  base de données"
main_window_of() { xdotool search --all --onlyvisible --pid "$1" --name "^$caption\$" 2>/dev/null | head -n 1; }
has_main_window() { [ -n "$(main_window_of "$1")" ]; }
backup_running() { [ -s "$scratch/current/data/b.FBK" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
start_copy() {  # the pid goes to $copy_pid
    (cd "$scratch/current" && exec "$copy") >"$scratch/copy.$RANDOM.log" 2>&1 &
    copy_pid=$!
    at_exit "kill $copy_pid 2>/dev/null; wait $copy_pid 2>/dev/null"
}

# The server writes and replaces files in the data folder.
mkdir -p "$scratch/current/data" "$scratch/bin"
chmod 0755 "$scratch" "$scratch/current"
open_to_server "$scratch/current/data" || chmod 0777 "$scratch/current/data"
as_admin isql-fb -q -b <<SQL || skip "cannot create the database"
create database 'localhost:$scratch/current/data/b.QDX' page_size 8192;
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
copy="$scratch/bin/$(basename "$program")_$$"
cp "$program" "$copy"
start_copy
first_pid=$copy_pid
wait_until has_main_window "$first_pid" || { fail "the first copy shows no window"; finish; }
first_window=$(main_window_of "$first_pid")
xdotool windowactivate --sync "$first_window"
xdotool mousemove --window "$first_window" 150 28 click 1
sleep 0.3
xdotool mousemove --window "$first_window" 187 153 click 1
wait_until backup_running || { fail "the press did not start"; finish; }

start=$(date +%s%N)
start_copy
later_pid=$copy_pid
wait_until ended "$later_pid" || fail "the later copy did not end"
wait "$later_pid"
status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
active=$(xdotool getactivewindow 2>/dev/null)
echo "the later copy ended with $status after $elapsed_ms ms; active window $active, first copy's $first_window"
[ "$status" -eq 0 ] || fail "the later copy ended with exit code $status"
[ "$elapsed_ms" -lt 6000 ] || fail "the later copy took $elapsed_ms ms (its splash alone takes 2000 ms)"
backup_running || fail "the press was no longer in a phase when the later copy ended"
[ "$active" = "$first_window" ] || fail "the first copy was not brought forward"

# A logout or a kill ends the first copy at once, phase or not.
kill -TERM "$first_pid"
wait_until ended "$first_pid" || fail "the first copy did not end on SIGTERM"
finish
