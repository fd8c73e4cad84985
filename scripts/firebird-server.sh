#!/usr/bin/env bash
# Installs, configures and starts the local Firebird server that the tool talks to,
# without systemd: the guardian runs as user "firebird" under a UTF-8 locale and the
# server listens on 127.0.0.1:3050 (Debian's RemoteBindAddress = localhost).
#
#   firebird-server.sh [start]   install when missing, start when nothing listens, check the login
#   firebird-server.sh stop      stop the server that this script started
#   firebird-server.sh restart
#   firebird-server.sh install   install when missing, start nothing (the first start
#                                then sets the administrator password)
#
# The server is Firebird 4.0 or 3.0: the one installed (4.0 first), otherwise the
# newest that the release offers (3.0 on Debian 12, 4.0 on Debian 13);
# FIREBIRD_VERSION chooses one.
#
# The script records the process id of the guardian it starts, with the time the
# process started (so that a later process given the same id is not taken for it),
# and stops only that server: any other Firebird on the machine is left alone. It
# asks the server to shut down and never kills it: a server killed during a restore
# leaves a damaged database.
#
# The administrator password is set only on a server this script installed itself
# (it leaves a mark in the server's folder): a random one, written to the login file
# (scripts/common.sh), when there is no login file yet, then again only once that
# server has clearly refused the login; a server that does not answer in time is left
# alone, and so is the password of a server installed otherwise.
#
# For tests: SERVER_FILES_ROOT moves the server's folders (/run, /var/lib, /etc) below
# another folder, FIREBIRD_PORT the port, FIREBIRD_STOP_SECONDS and
# FIREBIRD_LOGIN_SECONDS the waits.
set -euo pipefail
source "$(dirname "$0")/common.sh"

readonly FILES_ROOT=${SERVER_FILES_ROOT:-}
readonly PORT=${FIREBIRD_PORT:-3050}
readonly STOP_SECONDS=${FIREBIRD_STOP_SECONDS:-60}
readonly LOGIN_SECONDS=${FIREBIRD_LOGIN_SECONDS:-30}

is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# Read whole: grep -q would cut apt-cache's output short, and pipefail take that for a failure.
has_candidate() { [[ $(apt-cache policy "$1" 2>/dev/null) =~ Candidate:\ [^\(] ]]; }

# The package lists are read afresh only when the server is to be installed.
server_version() {
    local version
    for version in 4.0 3.0; do
        is_installed "firebird$version-server" && { echo "$version"; return; }
    done
    if [ "${1:-start}" != stop ] && ! has_candidate firebird4.0-server && ! has_candidate firebird3.0-server; then
        as_root apt-get update -q >&2
    fi
    if has_candidate firebird4.0-server; then echo 4.0; else echo 3.0; fi
}

VERSION=${FIREBIRD_VERSION:-$(server_version "$@")}
[[ $VERSION =~ ^[0-9]+\.[0-9]+$ ]] || die "FIREBIRD_VERSION=$VERSION: not a Firebird version such as 4.0"
# Debian's wrappers of the Firebird programs (Debian 13: /usr/bin/isql-fb, fbsvcmgr,
# /usr/sbin/fbguard) run the version that this names, or the newest installed.
export FIREBIRD_VERSION=$VERSION
readonly VERSION SERVER_PACKAGE=firebird$VERSION-server UTILS_PACKAGE=firebird$VERSION-utils
readonly SERVICE=firebird$VERSION.service
readonly FB_VAR=$FILES_ROOT/var/lib/firebird/$VERSION
readonly SECURITY_DB=$FB_VAR/system/security${VERSION%%.*}.fdb
readonly OWN_MARKER=$FB_VAR/system/.installed-by-backup_donne
readonly RUN_DIR=$FILES_ROOT/run/firebird$VERSION
readonly PASSWORD_FILE=$FILES_ROOT/etc/firebird/$VERSION/SYSDBA.password
readonly GUARDIAN_RECORD=$FILES_ROOT/run/backup_donne/guardian.pid
# What the server answers to a name or password it does not accept (isc_login).
readonly LOGIN_REFUSED='Your user name and password are not defined'

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }

wait_for() {  # wait_for SECONDS COMMAND...
    local limit=$1; shift
    for _ in $(seq "$((limit * 10))"); do "$@" && return 0; sleep 0.1; done
    return 1
}

program_of() { cat "/proc/$1/comm" 2>/dev/null; }

# When a running process started: field 22 of /proc/PID/stat, in clock ticks since
# boot; nothing once it has ended (a zombie included). The command name (field 2)
# may hold blanks, so the fields are counted from its closing parenthesis.
start_time_of() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    read -r -a fields <<<"${stat##*) }"
    [ "${fields[0]}" != Z ] || return 1
    echo "${fields[19]}"
}

# The process id of the guardian that this script started, while it runs.
started_guardian() {
    local pid start
    read -r pid start 2>/dev/null <"$GUARDIAN_RECORD" || return 1
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    [ "$(program_of "$pid")" = fbguard ] && [ "$(start_time_of "$pid")" = "$start" ] && echo "$pid"
}

record_guardian() {
    local pid=$1 start
    start=$(start_time_of "$pid") || die "the Firebird guardian ended at once (see /var/log/firebird)"
    as_root mkdir -p -m 0755 "$(dirname "$GUARDIAN_RECORD")"
    printf '%s %s\n' "$pid" "$start" | as_root tee "$GUARDIAN_RECORD" >/dev/null
}

# One step of a stop; true once the guardian has ended. The guardian answers
# SIGTERM by killing its server 3 seconds later whatever the server is doing,
# while the server shuts down cleanly on SIGTERM and the guardian, seeing it end
# normally, ends too. So the server is asked (once), and the guardian only when it
# has no child to kill.
stop_step() {
    local guardian=$1 server
    [ "$(start_time_of "$guardian")" = "$guardian_start" ] || return 0
    if [ -z "$(pgrep -P "$guardian")" ]; then
        as_root kill -TERM "$guardian" 2>/dev/null || true
        return 1
    fi
    for server in $(pgrep -P "$guardian" -x firebird); do
        [[ " $asked " == *" $server "* ]] && continue
        as_root kill -TERM "$server" 2>/dev/null || true
        asked+=" $server"
    done
    return 1
}

stop_server() {
    local guardian guardian_start asked=""
    if ! guardian=$(started_guardian); then
        say "No Firebird server started by this script runs; any other server is left alone."
        as_root rm -f "$GUARDIAN_RECORD"
        return 0
    fi
    guardian_start=$(start_time_of "$guardian")
    say "Stopping the Firebird server started by this script (guardian $guardian)..."
    if ! wait_for "$STOP_SECONDS" stop_step "$guardian"; then
        die "the Firebird server started by this script (guardian $guardian, server$asked) has not ended
within $STOP_SECONDS s of being asked to shut down (SIGTERM). It is left running rather than
killed: a server killed during a backup or a restore damages the database. Once no backup
or restore runs (see /var/log/firebird), end it yourself: kill $guardian (the guardian then
ends its server, by force if it takes more than 3 s)."
    fi
    as_root rm -f "$GUARDIAN_RECORD"
}

start_server() {
    port_open && return 0
    [ -d "$RUN_DIR" ] || as_root install -d -o firebird -g firebird -m 0770 "$RUN_DIR"
    # The shell prints its own process id, which the guardian keeps when it replaces it.
    # The server's files (databases, backups) are for its user and group alone.
    local guardian
    guardian=$(as_root runuser -u firebird -- setsid -f sh -c 'umask 007; echo $$; exec "$@" </dev/null >/dev/null 2>&1' sh \
        env LANG=C.UTF-8 LC_ALL=C.UTF-8 "$(firebird_guardian "$VERSION")" -forever -pidfile "$RUN_DIR/firebird.pid")
    record_guardian "$guardian"
    wait_for 30 port_open || die "the Firebird server did not start listening on 127.0.0.1:$PORT (see /var/log/firebird)"
}

# How the server takes the tool's login, within a time limit: accepted, refused
# (it said so), or silent (no answer in time, no connection, any other error).
login_answer() {
    local output
    if output=$(as_admin timeout "$1" fbsvcmgr "localhost/$PORT:service_mgr" info_server_version 2>&1); then
        echo accepted
    elif grep -q "$LOGIN_REFUSED" <<<"$output"; then
        echo refused
    else
        echo silent
    fi
}

# Asks until the server gives a clear answer or the time is up.
login_answer_within() {
    local deadline=$((SECONDS + $1)) answer=silent
    while [ "$SECONDS" -lt "$deadline" ]; do
        answer=$(login_answer "$((deadline - SECONDS))")
        [ "$answer" = silent ] || break
        sleep 1
    done
    echo "$answer"
}

# Sets the administrator password in the security database, server stopped: the
# login file's, or, when there is none, a random one, written to a new login file
# once the server has it.
set_admin_password() {
    stop_server
    port_open && die "a Firebird server that this script did not start listens on 127.0.0.1:$PORT.
Stop it (for instance: systemctl stop $SERVICE), then run this script again so that it
can set the administrator password."
    local new_login_file=""
    if [ ! -e "$LOGIN_FILE" ]; then
        ADMIN_USER=sysdba ADMIN_PASSWORD=$(random_password)
        new_login_file=$(prepare_login_file "$ADMIN_USER" "$ADMIN_PASSWORD")
    fi
    printf "create or alter user %s password '%s' using plugin Srp;\n" "$ADMIN_USER" "$ADMIN_PASSWORD" \
        | as_root runuser -u firebird -- isql-fb -q -user "$ADMIN_USER" "$SECURITY_DB" \
        || { [ -z "$new_login_file" ] || as_root rm -f "$new_login_file"; die "the administrator password was not set"; }
    [ -z "$new_login_file" ] || commit_login_file "$new_login_file"
    # The sed script comes on standard input, so that the password is in no command line.
    printf 's/^ISC_PASSWORD=.*/ISC_PASSWORD="%s"/\n' "$ADMIN_PASSWORD" \
        | as_root sed -i -f - "$PASSWORD_FILE" 2>/dev/null || true
}

# The package's own service, should it be started through systemd, gets the mask of
# the server that start_server starts. One already running keeps its mask until it
# is restarted.
install_service_umask() {
    local dropin=$FILES_ROOT/etc/systemd/system/$SERVICE.d/backup_donne-umask.conf
    local wanted=$'# Installed by backup_donne\'s scripts/firebird-server.sh.\n[Service]\nUMask=0007'
    [ "$(cat "$dropin" 2>/dev/null)" = "$wanted" ] && return 0
    as_root mkdir -p -m 0755 "$(dirname "$dropin")"
    printf '%s\n' "$wanted" | as_root tee "$dropin" >/dev/null
    as_root chmod 0644 "$dropin"
    [ -z "$FILES_ROOT" ] && [ -d /run/systemd/system ] && as_root systemctl daemon-reload || true
}

# The package's installation may have started its own service through systemd:
# stopped the way it was started, so that the password can be set.
stop_package_service() {
    [ -d /run/systemd/system ] && as_root systemctl stop "$SERVICE" || true
}

install_packages() {
    say "Installing the Firebird $VERSION server ($SERVER_PACKAGE)..."
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "$SERVER_PACKAGE" "$UTILS_PACKAGE" libfbclient2 firebird-dev
    as_root touch "$OWN_MARKER"
    install_service_umask
    stop_package_service
}

install_server() {
    install_packages
    set_admin_password
}

refuse_to_change_password() {
    die "the Firebird server on 127.0.0.1:$PORT refuses the login $ADMIN_USER that the tool uses.
This server was not installed by these scripts, so its password is left alone.
Give the tool this server's administrator login: in the login file $LOGIN_FILE,
two lines user=NAME and password=SECRET, owned by root and the group $LOGIN_GROUP
with mode 0640 (sudo install -m 0640 -g $LOGIN_GROUP /dev/null $LOGIN_FILE, then
write it with an editor), or in the variables ISC_USER and ISC_PASSWORD."
}

# Whether this script installed the server (then it manages its password).
installed_here() { as_root test -f "$OWN_MARKER"; }

ensure_started() {
    is_installed "$SERVER_PACKAGE" || install_server
    if installed_here; then
        install_service_umask
        # Set up before the login file existed: the well-known password gives way.
        if [ ! -e "$LOGIN_FILE" ] && [ -z "${ISC_USER:-}${ISC_PASSWORD:-}" ]; then
            say "Giving the administrator of the server this script installed a password of its own ($LOGIN_FILE)..."
            set_admin_password
        fi
    fi
    start_server
    case $(login_answer_within "$LOGIN_SECONDS") in
        accepted) ;;
        refused)
            installed_here || refuse_to_change_password
            say "Resetting the administrator password of the server this script installed..."
            set_admin_password
            start_server
            [ "$(login_answer_within "$LOGIN_SECONDS")" = accepted ] \
                || die "the Firebird server still does not accept the login $ADMIN_USER"
            ;;
        silent)
            die "the Firebird server on 127.0.0.1:$PORT gave no clear answer to the login $ADMIN_USER within $LOGIN_SECONDS s
(a busy machine?). Nothing was changed; run this script again later." ;;
    esac
    say "Firebird server running on 127.0.0.1:$PORT, login $ADMIN_USER accepted."
}

case "${1:-start}" in
    start) ensure_started ;;
    stop) stop_server ;;
    restart) stop_server; ensure_started ;;
    install) is_installed "$SERVER_PACKAGE" || install_packages ;;
    *) die "usage: $0 [start|stop|restart|install]" ;;
esac
