#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the local Firebird
# server and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
build_dir=${BUILD_DIR:-$root/build}

# Every process's command line is watched while the tests run: none may show the
# administrator password, nor a password the tests give a login.
watch=$(mktemp -d)
{ printf '%s\n' "$ADMIN_PASSWORD"; test_passwords; } >"$watch/secret"
"$root/scripts/watch-command-lines.sh" "$watch/secret" "$watch/report" &
watcher=$!
end_watch() {
    local status=$?
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    if [ -s "$watch/report" ]; then
        printf 'error: a password showed on the command line of (pid, program):\n' >&2
        sort -u "$watch/report" >&2
        status=1
    fi
    rm -rf "$watch"
    exit "$status"
}
trap end_watch EXIT

"$root/scripts/install-deps.sh"
"$root/scripts/firebird-server.sh" start
# The server may just have been given a password of its own.
load_admin_login
printf '%s\n' "$ADMIN_PASSWORD" >>"$watch/secret"
BUILD_DIR=$build_dir "$root/scripts/build.sh" -DBACKUP_DONNE_WERROR=ON

# Every step runs, then the command tells which failed.
failed=()
step() {  # step TITLE COMMAND...
    local title=$1
    shift
    say "== $title"
    "$@" || failed+=("$title")
}
tests_in() { (cd "$1" && shift && run_ctest --output-on-failure "$@"); }

step "Every test, against the local server (SuperServer)" tests_in "$build_dir" -j "$(nproc)"
step "The server's tests against its other modes, Classic and SuperClassic" \
    "$root/scripts/test-server-modes.sh" "$build_dir"
# The same suite again, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with a short run of each fuzz target.
step "Every test under the sanitizers (clang)" \
    env ASAN_BUILD_DIR="${ASAN_BUILD_DIR:-$build_dir-asan}" "$root/scripts/test-sanitizers.sh"
# The release after: Debian 13, its compilers, Qt and Firebird 4.0, in a system of
# the project's own.
if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = trixie ]; then
    say "== Every test on Debian 13: this machine is Debian 13, and the steps above ran on it"
else
    step "Every test on Debian 13, against Firebird 4.0" "$root/scripts/test-debian13.sh"
fi

if [ "${#failed[@]}" -gt 0 ]; then
    printf 'error: failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
say "Every step passed."
