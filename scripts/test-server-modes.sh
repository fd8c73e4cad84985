#!/usr/bin/env bash
# Runs the tests of a build that talk to the Firebird server (ctest label "server")
# against the installed Firebird in its other server modes, Classic and SuperClassic by default,
# each a server of its own (scripts/server-mode.sh):
#
#   test-server-modes.sh BUILD_DIR [MODE...] [-- CTEST_ARGUMENTS...]
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)

if [ -n "${RUN_SERVER_TESTS_IN:-}" ]; then
    cd "$RUN_SERVER_TESTS_IN"
    run_ctest -L server --output-on-failure "$@"
    exit
fi

[ "$#" -ge 1 ] || die "usage: $0 BUILD_DIR [MODE...] [-- CTEST_ARGUMENTS...]"
build_dir=$(cd "$1" && pwd)
shift
modes=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do modes+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
[ "${#modes[@]}" -gt 0 ] || modes=(Classic SuperClassic)

status=0
for mode in "${modes[@]}"; do
    say "== The server's tests against Firebird in $mode mode"
    RUN_SERVER_TESTS_IN=$build_dir "$root/scripts/server-mode.sh" "$mode" bash "$0" "$@" \
        || { status=1; say "== $mode: failed"; }
done
exit "$status"
