#!/usr/bin/env bash
# Watches the command line of every process for a secret, until it is ended with
# SIGTERM, and writes one line "PID PROGRAM" to the report for each process seen
# showing it, the first time it is seen ("?" for a program that ended before its
# name could be read): never the command line itself, which holds the secret.
#   watch-command-lines.sh SECRET_FILE REPORT_FILE
# The secret comes in a file (its first line), so that it is on no command line,
# not even this watcher's or its grep's.
set -uo pipefail
secret_file=${1:?usage: watch-command-lines.sh SECRET_FILE REPORT_FILE}
report=${2:?usage: watch-command-lines.sh SECRET_FILE REPORT_FILE}
readonly interval=0.05

pattern=$(mktemp)
trap 'rm -f "$pattern"; exit 0' TERM INT
trap 'rm -f "$pattern"' EXIT
head -n 1 "$secret_file" >"$pattern"
[ -s "$pattern" ] || { echo "watch-command-lines.sh: empty secret" >&2; exit 2; }
: >"$report"

report_process() {
    local pid=${1#/proc/}
    pid=${pid%/cmdline}
    grep -q "^$pid " "$report" && return
    printf '%s %s\n' "$pid" "$(cat "/proc/$pid/comm" 2>/dev/null || echo '?')"
}

while :; do
    grep -a -l -F -f "$pattern" /proc/[0-9]*/cmdline 2>/dev/null | while read -r path; do
        report_process "$path"
    done >>"$report"
    sleep "$interval"
done
