#!/usr/bin/env bash
# resources/systemd/rebuild-as-owner, which the nightly service runs as root: the
# rebuild runs as the user and group that own the data folder, found as the program
# finds it (here spelled "Data"), and its exit status is the program's.
#   rebuild_as_owner_test.sh CASE PROGRAM
#     writable: the other user owns the data folder: the database is rebuilt, status 0
#     read-only: the other user owns it but may not write there, where root could:
#                the rebuild is refused (the cycle cannot take its lock), status 3
#     no-data-folder: bad arguments, status 2
source "$(dirname "$0")/testlib.sh"
source "$project/scripts/common.sh"
needs_root "start the rebuild as another user"
case=${1:?usage: rebuild_as_owner_test.sh CASE PROGRAM}
program=${2:?usage: rebuild_as_owner_test.sh CASE PROGRAM}

open_to_server "$scratch"
work=$scratch/work
page_size() {
    as_admin isql-fb -q "localhost:$1" <<<'set heading off; select mon$page_size from mon$database;' | tr -d ' \n'
}

case $case in
    writable | read-only)
        "$project/scripts/sample-data.sh" "$work" >/dev/null
        mv "$work/data" "$work/Data"
        chown "$other_user" "$work/Data"
        [ "$case" = writable ] || chmod 0555 "$work/Data"
        expected_status=$([ "$case" = writable ] && echo 0 || echo 3) ;;
    no-data-folder)
        mkdir -m 0755 "$work"
        expected_status=2 ;;
    *) echo "unknown case $case"; exit 2 ;;
esac

status=0
PATH=$(dirname "$program"):$PATH "$project/resources/systemd/rebuild-as-owner" "$work" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq "$expected_status" ] || fail "status $status, not $expected_status: $(cat "$scratch/err")"

case $case in
    writable)
        grep -qx 'EXEMPLE.QDX : reconstruite.' "$scratch/err" || fail "no rebuild in: $(cat "$scratch/err")"
        [ "$(page_size "$work/Data/EXEMPLE.QDX")" = 4096 ] || fail "the database was not rebuilt" ;;
    read-only)
        grep -q "^EXEMPLE.QDX : refusée. Impossible de réserver la base $work/Data/EXEMPLE.QDX" "$scratch/err" \
            || fail "not refused as the data folder's owner: $(cat "$scratch/err")"
        [ "$(page_size "$work/Data/EXEMPLE.QDX")" = 8192 ] || fail "the database was changed" ;;
    no-data-folder)
        grep -q "ne contient pas de dossier data" "$scratch/err" || fail "no clear error: $(cat "$scratch/err")"
        [ ! -s "$scratch/out" ] || fail "something was sent: $(cat "$scratch/out")" ;;
esac
finish
