# Shared by the script tests (sourced): checks that count failures, a scratch
# folder removed at the end, and the other local user that the tests play.
set -u
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
failures=0
cleanups=()

at_exit() { cleanups+=("$*"); }
run_cleanups() {
    local i
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}"; done
    rm -rf "$scratch"
}
trap run_cleanups EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
skip() {
    echo "SKIP: $*"
    exit 77
}
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}

needs_root() { [ "$(id -u)" -eq 0 ] || skip "needs root to $*"; }

# The other local user of a shared machine.
readonly other_user=nobody
as_other_user() { setpriv --reuid="$other_user" --regid="$(id -g "$other_user")" --clear-groups -- "$@"; }

# The users the nightly job runs as (resources/systemd/rebuild-as-owner): the tool's
# system user backup_donne, which the package makes, in the server's group, and a
# person, whose uid is $person_uid. Both are added, unless this machine has them, to a
# copy of /etc/passwd mounted over it in the test's own mount namespace
# (mount_namespace.sh, sourced first).
readonly job_user=backup_donne person_user=backup_donne_person
add_nightly_job_users() {
    local passwd=$scratch/passwd firebird_gid uid
    [ -n "${IN_OWN_MOUNT_NAMESPACE:-}" ] || { fail "add_nightly_job_users outside a mount namespace of its own"; finish; }
    firebird_gid=$(getent group firebird | cut -d: -f3)
    cp /etc/passwd "$passwd"
    if ! getent passwd "$job_user" >/dev/null; then
        uid=999
        while getent passwd "$uid" >/dev/null; do uid=$((uid - 1)); done
        echo "$job_user:x:$uid:$firebird_gid:backup_donne:/nonexistent:/usr/sbin/nologin" >>"$passwd"
    fi
    if ! getent passwd "$person_user" >/dev/null; then
        uid=4200
        while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
        echo "$person_user:x:$uid:100:une personne:/nonexistent:/bin/sh" >>"$passwd"
    fi
    chmod 0644 "$passwd"
    mount --bind "$passwd" /etc/passwd
    person_uid=$(id -u "$person_user")
}

# Polls a condition for up to about 10 seconds.
wait_until() {
    local tries=100
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# Mode, owner and group of a file, as "1777 root:root".
permissions_of() { stat -c '%a %U:%G' "$1"; }

# Every file below the folders with its type, mode, owner, size, time of last change
# and link target: equal snapshots mean nothing was changed.
snapshot() { find "$@" -printf '%p %M %U:%G %s %T@ %l\n' 2>/dev/null | sort; }

# Opens a folder to the database server's group, as the README recommends for a
# data folder, so that the server reaches what the test prepares there.
open_to_server() {
    chgrp firebird "$1" && chmod 2770 "$1"
}
