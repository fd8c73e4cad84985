# Shared helpers for the project's scripts (sourced, not run).

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

say() { printf '%s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

project_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# The administrator login that the tool carries. Firebird's tools (isql-fb, gbak,
# fbsvcmgr) take it from their environment: a command line is visible to every
# local user, an environment only to the process's owner. Never print the password.
readonly ADMIN_USER=sysdba
readonly ADMIN_PASSWORD=plovercab

# Runs a command with the administrator login in its environment.
as_admin() { ISC_USER=$ADMIN_USER ISC_PASSWORD=$ADMIN_PASSWORD "$@"; }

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
