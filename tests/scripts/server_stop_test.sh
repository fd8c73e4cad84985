#!/usr/bin/env bash
# scripts/firebird-server.sh stop on a machine where other Firebird processes run.
# They are played by harmless stand-ins in a process namespace of their own, where
# the shared server is out of the script's sight whatever the script does: a
# guardian named fbguard that runs a server named firebird beside it and ends when
# that server ends, noting any SIGTERM it gets.
#   server_stop_test.sh others-only | stale-record | ours-and-others | ours-ignores-term
source "$(dirname "$0")/namespace.sh"
source "$(dirname "$0")/testlib.sh"

record=$scratch/root/run/backup_donne/guardian.pid
mkdir -p "$(dirname "$record")"

stop_server() {
    SERVER_FILES_ROOT=$scratch/root FIREBIRD_STOP_SECONDS=3 "$project/scripts/firebird-server.sh" stop
}

start_time_of() { local s; s=$(cat "/proc/$1/stat") && read -r -a f <<<"${s##*) }" && echo "${f[19]}"; }
runs() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
ended() { ! runs "$1"; }
signals_of() { cat "$1.signals" 2>/dev/null; }

# make_stand_ins FOLDER SERVER: a guardian in FOLDER and its server, a copy of
# sleep ("sleep") or a script that notes SIGTERM and goes on ("ignores-term").
make_stand_ins() {
    local folder=$scratch/$1
    mkdir -p "$folder"
    cat >"$folder/fbguard" <<'GUARDIAN'
#!/bin/bash
trap 'echo TERM >>"$0.signals"' TERM
"$(dirname "$0")/firebird" infinity &
server=$!
while kill -0 "$server" 2>/dev/null; do wait "$server"; done
GUARDIAN
    if [ "$2" = sleep ]; then
        cp "$(command -v sleep)" "$folder/firebird"
    else
        printf '#!/bin/bash\ntrap '\''echo TERM >>"$0.signals"'\'' TERM\nwhile :; do sleep 0.1; done\n' >"$folder/firebird"
    fi
    chmod +x "$folder/fbguard" "$folder/firebird"
}

# start_stand_ins FOLDER: sets guardian and server to their process ids.
start_stand_ins() {
    "$scratch/$1/fbguard" &
    guardian=$!
    wait_until pgrep -P "$guardian" -x firebird >/dev/null || fail "the $1 stand-in server did not start"
    server=$(pgrep -P "$guardian" -x firebird)
}

record_guardian() { printf '%s %s\n' "$1" "$2" >"$record"; }

make_stand_ins others sleep
start_stand_ins others
others_guardian=$guardian others_server=$server

others_left_alone() {
    runs "$others_guardian" && runs "$others_server" || fail "$1: the other Firebird processes were stopped"
    [ -z "$(signals_of "$scratch/others/fbguard")" ] || fail "$1: the other guardian got a signal"
}

case $1 in
    others-only)
        stop_server >"$scratch/out" 2>&1 || fail "stop failed: $(cat "$scratch/out")"
        others_left_alone "no record"
        ;;
    stale-record)
        for stale in "another program:$others_server $(start_time_of "$others_server")" \
                     "another guardian started later:$others_guardian $(($(start_time_of "$others_guardian") + 1))"; do
            record_guardian ${stale#*:}
            stop_server >"$scratch/out" 2>&1 || fail "${stale%%:*}: stop failed: $(cat "$scratch/out")"
            others_left_alone "${stale%%:*}"
            [ -e "$record" ] && fail "${stale%%:*}: the stale record was kept"
        done
        ;;
    ours-and-others)
        make_stand_ins ours sleep
        start_stand_ins ours
        record_guardian "$guardian" "$(start_time_of "$guardian")"
        stop_server >"$scratch/out" 2>&1 || fail "stop failed: $(cat "$scratch/out")"
        wait_until ended "$guardian" || fail "our guardian did not end"
        ended "$server" || fail "our server did not end"
        [ -z "$(signals_of "$scratch/ours/fbguard")" ] || fail "our guardian got a signal (it would kill its server)"
        [ -e "$record" ] && fail "the record of the stopped server was kept"
        others_left_alone "first stop"
        stop_server >"$scratch/out" 2>&1 || fail "the second stop failed: $(cat "$scratch/out")"
        others_left_alone "second stop"
        ;;
    ours-ignores-term)
        make_stand_ins ours ignores-term
        start_stand_ins ours
        record_guardian "$guardian" "$(start_time_of "$guardian")"
        stop_server >"$scratch/out" 2>&1 && fail "stop reported success with the server still running"
        grep -q "It is left running" "$scratch/out" || fail "no word of the server left running: $(cat "$scratch/out")"
        runs "$server" || fail "our server was killed"
        runs "$guardian" || fail "our guardian ended"
        [ "$(signals_of "$scratch/ours/firebird")" = TERM ] || fail "our server was not asked once to shut down: $(signals_of "$scratch/ours/firebird")"
        [ -z "$(signals_of "$scratch/ours/fbguard")" ] || fail "our guardian got a signal (it would kill its server)"
        [ -e "$record" ] || fail "the record of the server still running was removed"
        others_left_alone "server ignoring SIGTERM"
        ;;
    *) echo "unknown case $1"; exit 2 ;;
esac
finish
