#!/usr/bin/env bash
# resources/systemd/rebuild-as-owner, which the nightly service runs as root: the
# rebuild runs as the person and group that own the data folder, found as the
# program finds it (here spelled "Data"), or as the tool's own system user when root
# or a system account owns it; never as root. Its exit status is the program's.
#   rebuild_as_owner_test.sh CASE PROGRAM
#     writable: a person owns the data folder: the database is rebuilt, as that person
#     read-only: a person owns it but may not write there, where root could: the
#                rebuild is refused (the cycle cannot take its lock), status 3
#     root-owned, system-owned: root, or the system account nobody, owns it, the
#                server's group may write there: rebuilt, as the tool's system user
#     no-data-folder: bad arguments, status 2
source "$(dirname "$0")/mount_namespace.sh"
source "$(dirname "$0")/testlib.sh"
source "$project/scripts/common.sh"
case=${1:?usage: rebuild_as_owner_test.sh CASE PROGRAM}
program=${2:?usage: rebuild_as_owner_test.sh CASE PROGRAM}

add_nightly_job_users
open_to_server "$scratch"
work=$scratch/work
page_size() {
    as_admin isql-fb -q "localhost:$1" <<<'set heading off; select mon$page_size from mon$database;' | tr -d ' \n'
}

case $case in
    writable | read-only | root-owned | system-owned)
        "$project/scripts/sample-data.sh" "$work" >/dev/null
        mv "$work/data" "$work/Data"
        case $case in
            writable | read-only) chown "$person_user" "$work/Data" && expected_user=$person_user ;;
            system-owned) chown nobody "$work/Data" && expected_user=$job_user ;;
            root-owned) expected_user=$job_user ;;
        esac
        [ "$case" = read-only ] && chmod 0555 "$work/Data"
        expected_status=$([ "$case" = read-only ] && echo 3 || echo 0) ;;
    no-data-folder)
        mkdir -m 0755 "$work"
        expected_status=2 ;;
    *) echo "unknown case $case"; exit 2 ;;
esac

# The program as the package puts it, where the data folder's owner may run it: the
# build may be in a folder private to the one who made it (a home folder).
mkdir -m 0755 "$scratch/bin"
install -m 0755 "$program" "$scratch/bin/backup_donne"
status=0
PATH=$scratch/bin:$PATH "$project/resources/systemd/rebuild-as-owner" "$work" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq "$expected_status" ] || fail "status $status, not $expected_status: $(cat "$scratch/err")"

case $case in
    writable | root-owned | system-owned)
        grep -qx 'EXEMPLE.QDX : reconstruite.' "$scratch/err" || fail "no rebuild in: $(cat "$scratch/err")"
        [ "$(page_size "$work/Data/EXEMPLE.QDX")" = 4096 ] || fail "the database was not rebuilt"
        # What the program leaves in the data folder tells whom it ran as.
        made_by=$(find "$work/Data" -mindepth 1 -not -user firebird -printf '%u\n' | sort -u)
        [ "$made_by" = "$expected_user" ] || fail "the program ran as ${made_by:-nobody known}, not $expected_user" ;;
    read-only)
        grep -q "^EXEMPLE.QDX : refusée. Impossible de réserver la base $work/Data/EXEMPLE.QDX" "$scratch/err" \
            || fail "not refused as the data folder's owner: $(cat "$scratch/err")"
        [ "$(page_size "$work/Data/EXEMPLE.QDX")" = 8192 ] || fail "the database was changed" ;;
    no-data-folder)
        grep -q "ne contient pas de dossier data" "$scratch/err" || fail "no clear error: $(cat "$scratch/err")"
        [ ! -s "$scratch/out" ] || fail "something was sent: $(cat "$scratch/out")" ;;
esac
finish
