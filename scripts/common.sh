# Shared helpers for the project's scripts (sourced, not run).

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

say() { printf '%s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

project_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# The server administrator's login, found as the program finds it: ISC_USER and
# ISC_PASSWORD when both are set; else the login file (lines "user=NAME" and
# "password=SECRET"), which root and the group "firebird" may read; else the login
# the tool has always carried, which an installation that kept it still uses.
# Firebird's tools (isql-fb, gbak, fbsvcmgr) take it from their environment: a
# command line is visible to every local user, an environment only to the process's
# owner. Never print the password.
LOGIN_FILE=${BACKUP_DONNE_LOGIN_FILE:-/etc/backup_donne/login}
readonly LOGIN_GROUP=firebird
readonly CARRIED_USER=sysdba CARRIED_PASSWORD=plovercab

# Sets ADMIN_USER and ADMIN_PASSWORD.
load_admin_login() {
    ADMIN_USER=$CARRIED_USER ADMIN_PASSWORD=$CARRIED_PASSWORD
    if [ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ]; then
        ADMIN_USER=$ISC_USER ADMIN_PASSWORD=$ISC_PASSWORD
        return
    fi
    [ -e "$LOGIN_FILE" ] || return 0
    local content line user="" password=""
    if [ -r "$LOGIN_FILE" ]; then content=$(cat -- "$LOGIN_FILE"); else content=$(as_root cat -- "$LOGIN_FILE"); fi \
        || die "cannot read the login file $LOGIN_FILE: run as root or as a member of the group $LOGIN_GROUP"
    while IFS= read -r line; do
        case $line in
            user=*) user=${line#user=} ;;
            password=*) password=${line#password=} ;;
        esac
    done <<<"$content"
    [ -n "$user" ] && [ -n "$password" ] || die "the login file $LOGIN_FILE holds no lines user=NAME and password=SECRET"
    ADMIN_USER=$user ADMIN_PASSWORD=$password
}
load_admin_login

# Runs a command with the administrator login in its environment.
as_admin() { ISC_USER=$ADMIN_USER ISC_PASSWORD=$ADMIN_PASSWORD "$@"; }

# The login file is written in one step: prepare_login_file USER PASSWORD writes a
# temporary file beside it, owned by root and the group $LOGIN_GROUP, mode 0640 from
# the start (the password reaches it through standard input), and prints its name;
# commit_login_file TEMPORARY renames it over the login file.
prepare_login_file() {
    local folder temporary
    folder=$(dirname "$LOGIN_FILE")
    as_root install -d -m 0755 "$folder"
    temporary=$(as_root mktemp "$folder/.login.XXXXXX")
    as_root chgrp "$LOGIN_GROUP" "$temporary"
    as_root chmod 0640 "$temporary"
    printf 'user=%s\npassword=%s\n' "$1" "$2" | as_root tee "$temporary" >/dev/null
    echo "$temporary"
}
commit_login_file() { as_root mv -f -- "$1" "$LOGIN_FILE"; }

# A password of its own for a server: 18 random bytes in base64, with "-" and "_"
# for "+" and "/" (nothing that isql's quoting or a tool's option parsing takes apart).
random_password() { head -c 18 /dev/urandom | base64 | tr '+/' '-_'; }

# The passwords the test suite gives the server's logins (test_support::kWriter and the
# like in tests/support/TestDatabase.h, the fault tests' second server), which no
# command line may show either; one a line.
test_passwords() {
    local root
    root=$(project_root)
    sed -n 's/.*Login k[A-Za-z]*{QStringLiteral("[^"]*"), *QStringLiteral("\([^"]*\)")}.*/\1/p' \
        "$root/tests/support/TestDatabase.h"
    sed -n 's/.*PrivateServer [a-z]*(.*QStringLiteral("\([^"]*\)"));.*/\1/p' "$root"/tests/faults/*.cpp
}

# The installed Firebird server's version: of FIREBIRD_VERSION's (when set) or else of
# 4.0 and 3.0, the first whose security database is there; fails when none is.
firebird_security_database() { echo "/var/lib/firebird/$1/system/security${1%%.*}.fdb"; }
installed_firebird_version() {
    local version
    for version in ${FIREBIRD_VERSION:-4.0 3.0}; do
        [ -f "$(firebird_security_database "$version")" ] && { echo "$version"; return; }
    done
    return 1
}

# Makes FOLDER the home of a Firebird server of its own, of the installed VERSION:
# links to the version's files, a copy of its security database (so the same
# login), a lock folder, and a firebird.conf of the given lines, listening on
# 127.0.0.1. The server, its guardian and Firebird's tools take it through
# FIREBIRD=FOLDER and FIREBIRD_LOCK=FOLDER/lock. Needs root.
make_private_server() {  # make_private_server FOLDER VERSION [CONFIGURATION_LINE...]
    local folder=$1 version=$2 server_files security name
    shift 2
    server_files=$(ls -d /usr/lib/*/firebird/"$version" | head -n 1)
    security=$folder/$(basename "$(firebird_security_database "$version")")
    install -d -o firebird -g firebird -m 0770 "$folder/lock"
    for name in intl lib UDF firebird.msg plugins.conf; do
        ln -s "$server_files/$name" "$folder/$name"
    done
    # Firebird 4 loads a plugin only from its own file, not through a link.
    cp -r "$server_files/plugins" "$folder/plugins"
    # Debian 13 keeps a version's own programs there, where the guardian looks for its
    # server ($FIREBIRD/bin); /usr/sbin holds wrappers that choose a version.
    [ -d "/usr/lib/firebird/$version/bin" ] && ln -s "/usr/lib/firebird/$version/bin" "$folder/bin"
    # Firebird 4's guardian keeps its lock file in $FIREBIRD: there, a link into the
    # folder the server may write, as Debian's own installation has it.
    ln -s lock/fb_guard "$folder/fb_guard"
    install -o firebird -g firebird -m 0660 "$(firebird_security_database "$version")" "$security"
    printf '%s\n' "$@" "RemoteBindAddress = 127.0.0.1" "SecurityDatabase = $security" >"$folder/firebird.conf"
    printf 'security.db = %s\n{\n\tRemoteAccess = false\n}\n' "$security" >"$folder/databases.conf"
}

# The guardian program that scripts/firebird-server.sh starts for VERSION: the
# version's own where Debian puts one behind a wrapper (Debian 13), else /usr/sbin's.
firebird_guardian() {
    local own=/usr/lib/firebird/$1/bin/fbguard
    if [ -x "$own" ]; then echo "$own"; else echo /usr/sbin/fbguard; fi
}

# Starts Xvfb on display $1 with a screen of $2 (e.g. 1280x1024x24) and openbox on it,
# logs in folder $3; adds both process ids to the caller's array `pids`.
start_virtual_screen() {
    local display=$1 size=$2 logs=$3
    Xvfb "$display" -screen 0 "$size" -dpi 96 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        xwininfo -display "$display" -root >/dev/null 2>&1 && break
        sleep 0.1
    done
    xwininfo -display "$display" -root >/dev/null 2>&1 || die "the virtual screen did not start"
    DISPLAY=$display openbox >"$logs/openbox.log" 2>&1 &
    pids+=($!)
    sleep 1
}

# Runs ctest with the given arguments in the current folder. A test that did not run
# (skipped, or not run at all) fails the run: the test command has everything its
# tests need, so a test that finds something missing says so and counts as failed.
run_ctest() {
    local output status=0
    output=$(mktemp)
    (set -o pipefail; ctest "$@" 2>&1 | tee "$output") || status=1
    if grep -q "The following tests did not run" "$output"; then
        printf 'error: these tests did not run, and count as failed:\n' >&2
        sed -n '/The following tests did not run/,/^$/p' "$output" >&2
        status=1
    fi
    rm -f "$output"
    return "$status"
}
