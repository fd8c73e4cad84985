#!/usr/bin/env bash
# Runs a command against Firebird 3 in another server mode:
#
#   server-mode.sh MODE COMMAND [ARGUMENT...]      MODE: Classic, SuperClassic or Super
#
# The mode gets a server of its own, with its own configuration, security database
# (a copy of the installed server's, so the same login) and lock folder, in a
# network, mount and process namespace of its own: there it listens on the
# namespace's 127.0.0.1:3050, so the command, the program and Firebird's tools reach
# it exactly as they reach the default server, which they do not see. The files stay
# those of the machine. Everything started in the namespace ends with it; the
# command's status is the script's. Needs root and an installed Firebird 3 server.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)

readonly SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb

# Inside the namespace: the mode's server, then the command.
run_in_namespace() {
    local mode=$1; shift
    ip link set lo up

    local server_files private
    server_files=$(ls -d /usr/lib/*/firebird/3.0 | head -n 1)
    private=$(mktemp -d "/tmp/firebird-$mode.XXXXXX")
    chmod 0755 "$private"
    install -d -o firebird -g firebird -m 0770 "$private/lock"
    for name in plugins intl lib UDF firebird.msg plugins.conf; do
        ln -s "$server_files/$name" "$private/$name"
    done
    install -o firebird -g firebird -m 0660 "$SECURITY_DB" "$private/security3.fdb"
    printf 'ServerMode = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\nUdfAccess = None\n' \
        "$mode" "$private/security3.fdb" >"$private/firebird.conf"
    printf 'security.db = %s\n{\n\tRemoteAccess = false\n}\n' "$private/security3.fdb" >"$private/databases.conf"

    # The server, its guardian and Firebird's tools read FIREBIRD and FIREBIRD_LOCK;
    # the fault tests' own servers take the mode from BACKUP_DONNE_SERVER_MODE.
    export FIREBIRD=$private FIREBIRD_LOCK=$private/lock SERVER_FILES_ROOT=$private/root
    export BACKUP_DONNE_SERVER_MODE=$mode
    "$root/scripts/firebird-server.sh" start
    local status=0
    "$@" || status=$?
    "$root/scripts/firebird-server.sh" stop || status=1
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
[ -f "$SECURITY_DB" ] || die "no Firebird 3 server installed ($SECURITY_DB is missing): run scripts/firebird-server.sh first"
SERVER_MODE_NAMESPACE=$mode exec unshare --net --mount --pid --fork --mount-proc bash "$0" "$@"
