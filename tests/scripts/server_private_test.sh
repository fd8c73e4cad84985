#!/usr/bin/env bash
# scripts/firebird-server.sh start, start, stop, stop on a Firebird server of the
# test's own: its configuration, security database and lock folder in a scratch
# folder, its own port. The script records the guardian it starts; the server makes
# its files for its user and group alone; a second start changes nothing; the stop
# asks the server to shut down and the guardian logs a normal shutdown, not a kill; a
# second stop finds nothing to stop. A server that does not act on SIGTERM is left
# running.
source "$(dirname "$0")/namespace.sh"
source "$(dirname "$0")/testlib.sh"
source "$project/scripts/common.sh"

version=$(installed_firebird_version) || skip "no Firebird server installed"
getent passwd firebird >/dev/null || skip "no user firebird"

# The server's own folder, as FIREBIRD and FIREBIRD_LOCK point the server and its
# guardian to it.
open_to_server "$scratch"
private=$scratch/firebird
mkdir "$private"
port=$((20000 + RANDOM % 20000))
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
make_private_server "$private" "$version" "RemoteServicePort = $port"
log=/var/log/firebird/firebird$version.log

root=$scratch/root
server_script() {
    FIREBIRD=$private FIREBIRD_LOCK=$private/lock SERVER_FILES_ROOT=$root FIREBIRD_PORT=$port FIREBIRD_VERSION=$version \
        FIREBIRD_STOP_SECONDS=20 "$project/scripts/firebird-server.sh" "$1" >"$scratch/out" 2>&1
}
runs() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
ended() { ! runs "$1"; }

server_script start || fail "the start failed: $(cat "$scratch/out")"
read -r guardian _ <"$root/run/backup_donne/guardian.pid" || fail "no record of the guardian"
[ "$(readlink "/proc/$guardian/exe")" = "$(firebird_guardian "$version")" ] || fail "the record names no guardian: $guardian"
server=$(pgrep -P "$guardian" -x firebird) || fail "the guardian runs no server"
# Firebird makes a database 0660 itself; a backup takes the server's umask.
as_admin isql-fb -q <<<"create database 'localhost/$port:$scratch/made.fdb';" >"$scratch/isql" 2>&1 \
    && as_admin fbsvcmgr "localhost/$port:service_mgr" action_backup dbname "$scratch/made.fdb" \
        bkp_file "$scratch/made.fbk" >>"$scratch/isql" 2>&1 \
    || fail "the server made no database and backup: $(cat "$scratch/isql")"
[ "$(permissions_of "$scratch/made.fbk")" = "660 firebird:firebird" ] \
    || fail "the server wrote a backup $(permissions_of "$scratch/made.fbk"), not 660 firebird:firebird"
snapshot "$root" >"$scratch/after-first-start"
server_script start || fail "the second start failed: $(cat "$scratch/out")"
snapshot "$root" >"$scratch/after-second-start"
diff "$scratch/after-first-start" "$scratch/after-second-start" >/dev/null || fail "the second start changed the files"
runs "$guardian" || fail "the second start ended the first guardian"

log_size=$(stat -c %s "$log" 2>/dev/null || echo 0)
if server_script stop; then
    wait_until ended "$guardian" || fail "the guardian did not end"
    ended "$server" || fail "the server did not end"
    if [ -r "$log" ]; then
        tail -c +"$((log_size + 1))" "$log" >"$scratch/log"
        grep -q "normal shutdown" "$scratch/log" || fail "the guardian logged no normal shutdown: $(cat "$scratch/log")"
        grep -q "killed (did not terminate)" "$scratch/log" && fail "the server was killed: $(cat "$scratch/log")"
    fi
    server_script stop
    grep -q "No Firebird server started by this script runs" "$scratch/out" || fail "the second stop: $(cat "$scratch/out")"
else
    # A server whose signal thread did not come up ignores SIGTERM for good; the
    # script must then leave it running, not kill it. It ends with the namespace.
    echo "note: the server did not act on SIGTERM"
    grep -q "It is left running" "$scratch/out" || fail "the failed stop: $(cat "$scratch/out")"
    runs "$server" && runs "$guardian" || fail "the server that ignored SIGTERM was killed"
fi
finish
