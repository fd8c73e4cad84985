#!/usr/bin/env bash
# Installs, configures and starts the local Firebird 3 server that the tool talks to,
# without systemd: the guardian runs as user "firebird" under a UTF-8 locale and the
# server listens on 127.0.0.1:3050 (Debian's RemoteBindAddress = localhost).
#
#   firebird-server.sh [start]   install when missing, start when stopped, check the login
#   firebird-server.sh stop      stop the server
#   firebird-server.sh restart
#
# The administrator password is set only on a server this script installed itself;
# an existing server that refuses the tool's login is left alone, with a message.
set -euo pipefail
source "$(dirname "$0")/common.sh"

readonly FB_VAR=/var/lib/firebird/3.0
readonly SECURITY_DB=$FB_VAR/system/security3.fdb
readonly OWN_MARKER=$FB_VAR/system/.installed-by-backup_donne
readonly RUN_DIR=/run/firebird3.0
readonly PASSWORD_FILE=/etc/firebird/3.0/SYSDBA.password

is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }
server_running() { pgrep -x fbguard >/dev/null || pgrep -x firebird >/dev/null; }
login_ok() {
    as_admin fbsvcmgr localhost:service_mgr info_server_version >/dev/null 2>&1
}

wait_for() {  # wait_for SECONDS COMMAND...
    local limit=$1; shift
    for _ in $(seq "$((limit * 10))"); do "$@" && return 0; sleep 0.1; done
    return 1
}

stop_server() {
    if server_running; then
        as_root pkill -x fbguard || true
        as_root pkill -x firebird || true
        wait_for 15 bash -c '! pgrep -x firebird >/dev/null && ! pgrep -x fbguard >/dev/null' \
            || as_root pkill -9 -x firebird || true
    fi
}

start_server() {
    server_running && return 0
    as_root install -d -o firebird -g firebird -m 0770 "$RUN_DIR"
    as_root runuser -u firebird -- env LANG=C.UTF-8 LC_ALL=C.UTF-8 \
        /usr/sbin/fbguard -daemon -forever -pidfile "$RUN_DIR/firebird.pid"
    wait_for 30 port_open || die "the Firebird server did not start listening on 127.0.0.1:3050 (see /var/log/firebird)"
}

# Sets the administrator password in the security database, server stopped.
set_admin_password() {
    stop_server
    printf "create or alter user %s password '%s' using plugin Srp;\n" "$ADMIN_USER" "$ADMIN_PASSWORD" \
        | as_root runuser -u firebird -- isql-fb -q -user "$ADMIN_USER" "$SECURITY_DB"
    # The sed script comes on standard input, so that the password is in no command line.
    printf 's/^ISC_PASSWORD=.*/ISC_PASSWORD="%s"/\n' "$ADMIN_PASSWORD" \
        | as_root sed -i -f - "$PASSWORD_FILE" 2>/dev/null || true
}

install_server() {
    say "Installing the Firebird 3 server (firebird3.0-server)..."
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
    as_root touch "$OWN_MARKER"
    set_admin_password
}

ensure_started() {
    is_installed firebird3.0-server || install_server
    start_server
    if ! wait_for 10 login_ok; then
        if as_root test -f "$OWN_MARKER"; then
            say "Resetting the administrator password of the server this script installed..."
            set_admin_password
            start_server
            wait_for 10 login_ok || die "the Firebird server still refuses the login $ADMIN_USER"
        else
            die "the Firebird server on 127.0.0.1:3050 refuses the login $ADMIN_USER that the tool uses.
This server was not installed by these scripts, so its password is left alone.
Either give $ADMIN_USER the tool's password yourself (ADMIN_PASSWORD in scripts/common.sh):
log in with isql-fb to localhost:$SECURITY_DB, your current password in the variables
ISC_USER and ISC_PASSWORD rather than on the command line, and run
    create or alter user $ADMIN_USER password 'THE_TOOLS_PASSWORD' using plugin Srp;
or run the tool on a machine whose server accepts that login."
        fi
    fi
    say "Firebird server running on 127.0.0.1:3050, login $ADMIN_USER accepted."
}

case "${1:-start}" in
    start) ensure_started ;;
    stop) stop_server ;;
    restart) stop_server; ensure_started ;;
    *) die "usage: $0 [start|stop|restart]" ;;
esac
