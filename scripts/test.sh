#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the local Firebird
# server and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
build_dir=${BUILD_DIR:-$root/build}

# Every process's command line is watched while the tests run: none may show the
# administrator password.
watch=$(mktemp -d)
printf '%s\n' "$ADMIN_PASSWORD" >"$watch/secret"
"$root/scripts/watch-command-lines.sh" "$watch/secret" "$watch/report" &
watcher=$!
end_watch() {
    local status=$?
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    if [ -s "$watch/report" ]; then
        printf 'error: the administrator password showed on the command line of (pid, program):\n' >&2
        sort -u "$watch/report" >&2
        status=1
    fi
    rm -rf "$watch"
    exit "$status"
}
trap end_watch EXIT

"$root/scripts/install-deps.sh"
"$root/scripts/firebird-server.sh" start
BUILD_DIR=$build_dir "$root/scripts/build.sh" -DBACKUP_DONNE_WERROR=ON
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)"

# The same suite again, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with a short run of each fuzz target.
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-$build_dir-asan} "$root/scripts/test-sanitizers.sh"
