#!/usr/bin/env bash
# scripts/firebird-server.sh start when the server takes the tool's login one way
# or another, told by a stand-in fbsvcmgr. Only a clear refusal by a server the
# scripts installed leads to a password reset (which here stops early, since a
# server this script did not start listens on the port: the shared one, to which
# nothing but a connection is made). A server that does not answer in time is
# left alone, and no message shows the password. A server the scripts installed
# before there was a login file gets a password of its own first (which stops just
# as early, and writes no login file).
#   server_login_test.sh accepted | refused | refused-installed-here | silent | unreachable
#                        | no-login-file
source "$(dirname "$0")/namespace.sh"
source "$(dirname "$0")/testlib.sh"
# A login file of the test's own, which the script reads.
export BACKUP_DONNE_LOGIN_FILE=$scratch/etc/login
unset ISC_USER ISC_PASSWORD
mkdir "$scratch/etc"
printf 'user=sysdba\npassword=essai-%s\n' "$RANDOM$RANDOM" >"$BACKUP_DONNE_LOGIN_FILE"
chgrp firebird "$BACKUP_DONNE_LOGIN_FILE" && chmod 0640 "$BACKUP_DONNE_LOGIN_FILE"
source "$project/scripts/common.sh"

version=$(installed_firebird_version) || skip "no Firebird server installed (the script would install it)"
export FIREBIRD_VERSION=$version

root=$scratch/root
mkdir -p "$scratch/bin" "$root/var/lib/firebird/$version/system"
answer_with() {  # the stand-in fbsvcmgr's whole script
    printf '#!/bin/bash\n%s\n' "$1" >"$scratch/bin/fbsvcmgr"
    chmod +x "$scratch/bin/fbsvcmgr"
}
installed_here() { touch "$root/var/lib/firebird/$version/system/.installed-by-backup_donne"; }

case ${1:?usage: server_login_test.sh CASE} in
    accepted)
        answer_with 'echo "Server version: LI-V3.0 stand-in"'
        installed_here
        expected_status=0 expected="login sysdba accepted" ;;
    refused)
        answer_with 'echo "Your user name and password are not defined. Ask your database administrator to set up a Firebird login." >&2; exit 1'
        expected_status=1 expected="its password is left alone" ;;
    refused-installed-here)
        answer_with 'echo "Your user name and password are not defined. Ask your database administrator to set up a Firebird login." >&2; exit 1'
        installed_here
        expected_status=1 expected="this script did not start listens" ;;
    silent)
        answer_with 'exec sleep 60'
        installed_here
        expected_status=1 expected="no clear answer" ;;
    unreachable)
        answer_with 'echo "Unable to complete network request to host \"localhost\"." >&2; exit 1'
        installed_here
        expected_status=1 expected="no clear answer" ;;
    no-login-file)
        answer_with 'echo "Server version: LI-V3.0 stand-in"'
        installed_here
        rm "$BACKUP_DONNE_LOGIN_FILE"
        expected_status=1 expected="this script did not start listens" ;;
    *) echo "unknown case $1"; exit 2 ;;
esac

PATH=$scratch/bin:$PATH SERVER_FILES_ROOT=$root FIREBIRD_LOGIN_SECONDS=2 \
    "$project/scripts/firebird-server.sh" start >"$scratch/out" 2>&1
status=$?
[ "$status" -eq "$expected_status" ] || fail "exit code $status, not $expected_status: $(cat "$scratch/out")"
grep -q "$expected" "$scratch/out" || fail "no \"$expected\" in: $(cat "$scratch/out")"
case $1 in
    refused-installed-here)
        grep -q "Resetting the administrator password" "$scratch/out" || fail "no password reset after a clear refusal" ;;
    no-login-file)
        grep -q "a password of its own" "$scratch/out" || fail "no password of its own: $(cat "$scratch/out")"
        [ -z "$(ls -A "$scratch/etc")" ] || fail "a login file was left: $(ls -A "$scratch/etc")" ;;
    *)
        grep -q "Resetting\|of its own" "$scratch/out" && fail "a password change without a clear refusal by a server installed here" ;;
esac
grep -q -F "$ADMIN_PASSWORD" "$scratch/out" && fail "the output shows the administrator password"
finish
