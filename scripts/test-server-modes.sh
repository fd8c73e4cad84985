#!/usr/bin/env bash
# Runs the tests of a build that talk to the Firebird server (ctest label "server")
# against Firebird 3 in its other server modes, Classic and SuperClassic by default:
#
#   test-server-modes.sh BUILD_DIR [MODE...] [-- CTEST_ARGUMENTS...]
#
# Each mode gets a server of its own, with its own configuration, security database
# and lock folder, in a network, mount and process namespace of its own: there it
# listens on the namespace's 127.0.0.1:3050, so the tests, the program and
# Firebird's tools reach it exactly as they reach the default server, which they
# never see. Everything started in the namespace ends with it. Needs root.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)

readonly SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb

# Inside the namespace: the mode's server, then the tests.
run_in_namespace() {
    local mode=$1 build_dir=$2; shift 2
    ip link set lo up
    mount --make-rprivate /
    # The server's lock files live below /tmp by default: a /tmp of the namespace's
    # own keeps them apart from the default server's.
    mount -t tmpfs -o mode=1777 tmpfs /tmp

    local server_files private=/tmp/firebird-$mode
    server_files=$(ls -d /usr/lib/*/firebird/3.0 | head -n 1)
    install -d -o firebird -g firebird -m 0770 "$private" "$private/lock"
    for name in plugins intl lib UDF firebird.msg plugins.conf; do
        ln -s "$server_files/$name" "$private/$name"
    done
    install -o firebird -g firebird -m 0660 "$SECURITY_DB" "$private/security3.fdb"
    printf 'ServerMode = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\nUdfAccess = None\n' \
        "$mode" "$private/security3.fdb" >"$private/firebird.conf"
    printf 'security.db = %s\n{\n\tRemoteAccess = false\n}\n' "$private/security3.fdb" >"$private/databases.conf"

    # The server, the tools and the client library read FIREBIRD; the fault tests'
    # own servers take the mode from BACKUP_DONNE_SERVER_MODE.
    export FIREBIRD=$private FIREBIRD_LOCK=$private/lock SERVER_FILES_ROOT=/tmp/root BACKUP_DONNE_SERVER_MODE=$mode
    "$root/scripts/firebird-server.sh" start
    local status=0
    (cd "$build_dir" && ctest -L server --output-on-failure "$@") || status=$?
    "$root/scripts/firebird-server.sh" stop || status=1
    return "$status"
}

if [ -n "${SERVER_MODE_NAMESPACE:-}" ]; then
    run_in_namespace "$SERVER_MODE_NAMESPACE" "$@"
    exit
fi

[ "$#" -ge 1 ] || die "usage: $0 BUILD_DIR [MODE...] [-- CTEST_ARGUMENTS...]"
build_dir=$(cd "$1" && pwd)
shift
modes=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do modes+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
[ "${#modes[@]}" -gt 0 ] || modes=(Classic SuperClassic)
[ "$(id -u)" -eq 0 ] || die "the server modes' tests need root (namespaces, a server of their own)"
[ -f "$SECURITY_DB" ] || die "no Firebird 3 server installed ($SECURITY_DB is missing): run scripts/firebird-server.sh first"

status=0
for mode in "${modes[@]}"; do
    say "== The server's tests against Firebird 3 in $mode mode"
    SERVER_MODE_NAMESPACE=$mode unshare --net --mount --pid --fork --mount-proc \
        bash "$0" "$build_dir" "$@" || { status=1; say "== $mode: failed"; }
done
exit "$status"
