#!/usr/bin/env bash
# Every test on Debian 13, with its compilers, Qt 6.8 and Firebird 4.0: makes the
# system of scripts/debian13-system.sh when it is missing, then inside it installs
# what is missing, starts the server (scripts/firebird-server.sh), builds with Debian
# 13's compilers into build-debian13/ (or $DEBIAN13_BUILD_DIR, inside the project)
# and runs every test of that build (those that talk to the server carry the ctest
# label "server").
#
#   test-debian13.sh [CTEST_ARGUMENTS...]     e.g. -L server, -R BackupCycle
#
# Exits with ctest's status, and fails when a case did not run (skipped). Needs root;
# the machine's own Firebird server is left alone.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
build_dir=${DEBIAN13_BUILD_DIR:-$root/build-debian13}

case $build_dir/ in "$root"/*) ;; *) die "DEBIAN13_BUILD_DIR must be inside the project ($root)" ;; esac

if [ "${1:-}" != --inside ]; then
    "$root/scripts/debian13-system.sh" ensure
    say "Debian 13 system ready after $SECONDS s."
    exec "$root/scripts/debian13-system.sh" run env DEBIAN13_BUILD_DIR="$build_dir" \
        bash "$root/scripts/test-debian13.sh" --inside "$@"
fi
shift

# Inside the system, which ends with this script: the server is asked to shut down
# first rather than killed with everything else.
trap '"$root/scripts/firebird-server.sh" stop >/dev/null || true' EXIT
. /etc/os-release
say "$PRETTY_NAME"
"$root/scripts/install-deps.sh"
"$root/scripts/firebird-server.sh" start
BUILD_DIR=$build_dir "$root/scripts/build.sh" -DBACKUP_DONNE_WERROR=ON
say "Server started and project built in $SECONDS s."
cd "$build_dir"

# A case that did not run (skipped) fails the run too (run_ctest), and so does a
# filter that selects none.
status=0
run_ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@" || status=$?
exit "$status"
