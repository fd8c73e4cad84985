#!/usr/bin/env bash
# Watches the command line of every process for secrets, until it is ended with
# SIGTERM, and writes one line "PID PROGRAM" to the report for each process seen
# showing one, the first time it is seen ("?" for a program that ended before its
# name could be read): never the command line itself, which holds the secret.
#   watch-command-lines.sh SECRET_FILE REPORT_FILE
# The secrets come in a file, one a line, so that they are on no command line, not
# even this watcher's or its grep's; the file is read again on every pass, so that a
# secret added while the watch runs (a password set meanwhile) is watched too.
set -uo pipefail
secret_file=${1:?usage: watch-command-lines.sh SECRET_FILE REPORT_FILE}
report=${2:?usage: watch-command-lines.sh SECRET_FILE REPORT_FILE}
readonly interval=0.05

pattern=$(mktemp)
trap 'rm -f "$pattern"; exit 0' TERM INT
trap 'rm -f "$pattern"' EXIT
# An empty line would match every command line.
read_secrets() { grep -v '^$' "$secret_file" >"$pattern"; }
read_secrets || { echo "watch-command-lines.sh: no secret" >&2; exit 2; }
: >"$report"

report_process() {
    local pid=${1#/proc/}
    pid=${pid%/cmdline}
    grep -q "^$pid " "$report" && return
    printf '%s %s\n' "$pid" "$(cat "/proc/$pid/comm" 2>/dev/null || echo '?')"
}

while :; do
    read_secrets
    grep -a -l -F -f "$pattern" /proc/[0-9]*/cmdline 2>/dev/null | while read -r path; do
        report_process "$path"
    done >>"$report"
    sleep "$interval"
done
