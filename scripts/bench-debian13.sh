#!/usr/bin/env bash
# The command line's rebuild against gbak on Firebird 4.0, in the Debian 13 system
# (scripts/debian13-system.sh): bench/run's row for that version.
#
#   bench-debian13.sh FOLDER PAIRS
#
# FOLDER, inside the project so that the system sees it at the same path, holds the
# SQL scripts that create the databases (one *.sql each, written by bench/run). The
# databases are made by the system's own server, in FOLDER/all/DATA, and
# bench_rebuild prints its figures on standard output; everything else goes to
# standard error. The server, the build (build-debian13/) and the databases stay
# inside the system's namespaces, and the server ends with the command.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
folder=${1:?usage: bench-debian13.sh FOLDER PAIRS}
pairs=${2:?usage: bench-debian13.sh FOLDER PAIRS}
build_dir=${DEBIAN13_BUILD_DIR:-$root/build-debian13}

if [ "${3:-}" != --inside ]; then
    "$root/scripts/debian13-system.sh" ensure >&2
    # The machine's login is not the system's server's.
    exec env -u ISC_USER -u ISC_PASSWORD "$root/scripts/debian13-system.sh" run \
        bash "$root/scripts/bench-debian13.sh" "$folder" "$pairs" --inside
fi

trap '"$root/scripts/firebird-server.sh" stop >/dev/null || true' EXIT
"$root/scripts/firebird-server.sh" start >&2
load_admin_login
for target in backup_donne bench_rebuild; do
    BUILD_DIR=$build_dir BUILD_TARGET=$target "$root/scripts/build.sh" -DBACKUP_DONNE_WERROR=ON >&2
done

data=$folder/all/DATA
mkdir -p "$data"
chgrp -R firebird "$folder"
chmod 2770 "$folder" "$folder/all" "$data"
for script in "$folder"/*.sql; do
    as_admin isql-fb -q -b -i "$script" >&2
done
as_admin "$build_dir/bench/bench_rebuild" "$build_dir/app/backup_donne" "$folder/all" "$pairs" 1
