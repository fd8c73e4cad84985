#!/usr/bin/env bash
# Takes the picture of the main window in docs/window.png: starts the program on a
# virtual screen with a window manager, in a working folder whose data folder holds
# three sample databases, selects the first one, runs one cycle, closes the
# completion message and photographs the window with its frame.
#
# Usage: scripts/window-screenshot.sh [build folder] [output.png]
# Needs the local Firebird server (scripts/firebird-server.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"

root=$(project_root)
build=$(cd "${1:-$root/build}" && pwd)
output=${2:-$root/docs/window.png}
program="$build/app/backup_donne"
[ -x "$program" ] || die "program not built: $program"

display=:99
# Open to the server's group (it writes the backup and replaces the database), as
# the README recommends for a data folder; the data folder inherits the group.
work=$(mktemp -d /tmp/backup_donne-screenshot-XXXXXX)
chgrp firebird "$work"
chmod 2770 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 2770 "$work/data"
for name in COMPTA STOCK CLIENTS; do
    as_admin isql-fb -q -b <<SQL
create database 'localhost:$work/data/$name.QDX' page_size 8192;
create table ARTICLES (ID integer not null primary key, LIBELLE varchar(60));
commit;
insert into ARTICLES values (1, 'exemple');
commit;
SQL
done

start_virtual_screen "$display" 1024x768x24 "$work"
export DISPLAY=$display

(cd "$work" && QT_QPA_PLATFORM=xcb exec "$program") >"$work/program.log" 2>&1 &
pids+=($!)

window=$(xdotool search --sync --onlyvisible --name '^Backup et Restore  base de données$' | head -1)
sleep 0.5
read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')

# The first entry of the list, then the button (client area coordinates).
xdotool mousemove $((x + 2 + 8 + 140)) $((y + 2 + 16 + 12)) click 1
sleep 0.3
xdotool mousemove $((x + 2 + 112 + 75)) $((y + 2 + 136 + 17)) click 1

# The completion message comes up when both phases are done; Enter closes it.
for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --pid "${pids[-1]}" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.2
done
sleep 0.5
xdotool key Return
sleep 0.3
# Rest the pointer on the logo, away from the button.
xdotool mousemove $((x + 2 + 360)) $((y + 2 + 70))
sleep 0.5

read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
width=$(xwininfo -id "$window" | awk '/Width:/{print $2}')
height=$(xwininfo -id "$window" | awk '/Height:/{print $2}')
mkdir -p "$(dirname "$output")"
import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
    +repage "$output"
say "Window picture written to $output"
