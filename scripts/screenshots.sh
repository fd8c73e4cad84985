#!/usr/bin/env bash
# Starts the program on a virtual screen with a window manager and takes two
# screenshots of the whole screen: one second after the start, while the splash
# stands alone, and three seconds after, when the main window has come up and
# the splash is gone. Beside each it writes the list of viewable top-level
# windows (id, size and position, name).
#
# Usage: scripts/screenshots.sh [build folder] [output folder]
# Without an output folder, the pictures go to a new private folder under /tmp,
# which the script names at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"

root=$(project_root)
build=$(cd "${1:-$root/build}" && pwd)
if [ -n "${2:-}" ]; then
    output=$(mkdir -p "$2" && cd "$2" && pwd)
else
    output=$(mktemp -d /tmp/backup_donne-screenshots-XXXXXX)
fi
program="$build/app/backup_donne"
[ -x "$program" ] || die "program not built: $program"

display=:98
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

start_virtual_screen "$display" 1280x1024x24 "$work"

# Viewable windows that the window manager manages: id, width x height + x + y, name.
viewable_windows() {
    xprop -display "$display" -root _NET_CLIENT_LIST | { grep -o "0x[0-9a-f]*" || true; } | while read -r id; do
        info=$(xwininfo -display "$display" -id "$id" 2>/dev/null) || continue
        grep -q 'Map State: IsViewable' <<<"$info" || continue
        geometry=$(awk '/-geometry/{print $2}' <<<"$info")
        name=$(sed -n 's/^xwininfo: Window id: [^ ]* //p' <<<"$info")
        printf '%s %s %s\n' "$id" "$geometry" "$name"
    done
}

mkdir -p "$work/data"
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb exec "$program") >"$work/program.log" 2>&1 &
pids+=($!)

sleep 1
import -display "$display" -window root "$output/splash.png"
viewable_windows >"$output/windows-after-1s.txt"
sleep 2
import -display "$display" -window root "$output/main-window.png"
viewable_windows >"$output/windows-after-3s.txt"
cp "$work/program.log" "$output/program.log"

say "Screenshots in $output"
say "--- viewable windows after 1 s:"; cat "$output/windows-after-1s.txt"
say "--- viewable windows after 3 s:"; cat "$output/windows-after-3s.txt"

# The splash alone, centred on the 1280 x 1024 screen, then the main window alone.
splash_alone=$(grep -c . "$output/windows-after-1s.txt" || true)
grep -q ' 676x599+302+213 ' "$output/windows-after-1s.txt" && [ "$splash_alone" -eq 1 ] \
    || die "after 1 s the splash should stand alone at 676x599+302+213"
grep -q ' 676x599+' "$output/windows-after-3s.txt" && die "after 3 s the splash should be gone"
[ "$(grep -c . "$output/windows-after-3s.txt" || true)" -eq 1 ] || die "after 3 s the main window should stand alone (another copy running?)"
say "ok"
