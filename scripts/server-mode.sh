#!/usr/bin/env bash
# Runs a command against the installed Firebird (4.0 or 3.0) in another server mode:
#
#   server-mode.sh MODE COMMAND [ARGUMENT...]      MODE: Classic, SuperClassic or Super
#
# The mode gets a server of its own, with its own configuration, security database
# (a copy of the installed server's, so the same login) and lock folder, in a
# network, mount and process namespace of its own: there it listens on the
# namespace's 127.0.0.1:3050, so the command, the program and Firebird's tools reach
# it exactly as they reach the default server, which they do not see. The files stay
# those of the machine. Everything started in the namespace ends with it; the
# command's status is the script's. Needs root and an installed Firebird server
# (FIREBIRD_VERSION chooses between two installed versions).
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)

# Inside the namespace: the mode's server, then the command.
run_in_namespace() {
    local mode=$1; shift
    ip link set lo up

    local version private
    version=$(installed_firebird_version)
    private=$(mktemp -d "/tmp/firebird-$mode.XXXXXX")
    chmod 0755 "$private"
    make_private_server "$private" "$version" "ServerMode = $mode" "UdfAccess = None"

    # The server, its guardian and Firebird's tools read FIREBIRD and FIREBIRD_LOCK;
    # the fault tests' own servers take the mode from BACKUP_DONNE_SERVER_MODE.
    export FIREBIRD=$private FIREBIRD_LOCK=$private/lock SERVER_FILES_ROOT=$private/root
    export BACKUP_DONNE_SERVER_MODE=$mode FIREBIRD_VERSION=$version
    "$root/scripts/firebird-server.sh" start
    local status=0
    "$@" || status=$?
    # A server now and then ignores SIGTERM for good (its signal thread did not come
    # up); this one is of the namespace's own, and the namespace's end ends it.
    FIREBIRD_STOP_SECONDS=20 "$root/scripts/firebird-server.sh" stop \
        || say "note: the $mode server did not end when asked to; it ends with its namespace"
    rm -rf "$private"
    return "$status"
}

if [ -n "${SERVER_MODE_NAMESPACE:-}" ]; then
    run_in_namespace "$SERVER_MODE_NAMESPACE" "$@"
    exit
fi

[ "$#" -ge 2 ] || die "usage: $0 MODE COMMAND [ARGUMENT...]"
mode=$1
shift
case $mode in Classic | SuperClassic | Super) ;; *) die "unknown server mode: $mode" ;; esac
[ "$(id -u)" -eq 0 ] || die "a server of its own in namespaces of its own needs root"
installed_firebird_version >/dev/null || die "no Firebird server installed: run scripts/firebird-server.sh first"
SERVER_MODE_NAMESPACE=$mode exec unshare --net --mount --pid --fork --mount-proc bash "$0" "$@"
