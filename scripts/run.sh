#!/usr/bin/env bash
# The run command: installs what is missing, builds, makes sure the local Firebird
# server runs with the tool's login, prepares the working folder (a data folder
# with a sample database, only when there is none) and starts the tool there.
#   run.sh [WORK_FOLDER]      (default /srv/backup_donne)
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
work=${1:-/srv/backup_donne}

"$root/scripts/install-deps.sh"
"$root/scripts/firebird-server.sh" start
"$root/scripts/build.sh"
"$root/scripts/sample-data.sh" "$work"

program=$root/build/app/backup_donne
[ -x "$program" ] || die "the program is not built yet ($program); the working folder $work is ready."

cd "$work"
# The tool in the desktop's application menu, started in the working folder.
"$root/scripts/menu-entry.sh" "$program" "$PWD"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi
say "No display: starting the tool under Xvfb, where it runs invisibly (close it with Ctrl+C)."
exec xvfb-run -a "$program"
