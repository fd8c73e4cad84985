# Shared by the script tests (sourced): checks that count failures, a scratch
# folder removed at the end, and the other local user that the tests play.
set -u
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
failures=0
cleanups=()

at_exit() { cleanups+=("$*"); }
run_cleanups() {
    local i
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}"; done
    rm -rf "$scratch"
}
trap run_cleanups EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
skip() {
    echo "SKIP: $*"
    exit 77
}
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}

needs_root() { [ "$(id -u)" -eq 0 ] || skip "needs root to $*"; }

# The other local user of a shared machine.
readonly other_user=nobody
as_other_user() { setpriv --reuid="$other_user" --regid="$(id -g "$other_user")" --clear-groups -- "$@"; }

# Polls a condition for up to about 10 seconds.
wait_until() {
    local tries=100
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# Mode, owner and group of a file, as "1777 root:root".
permissions_of() { stat -c '%a %U:%G' "$1"; }

# Every file below the folders with its type, mode, owner, size, time of last change
# and link target: equal snapshots mean nothing was changed.
snapshot() { find "$@" -printf '%p %M %U:%G %s %T@ %l\n' 2>/dev/null | sort; }

# Opens a folder to the database server's group, as the README recommends for a
# data folder, so that the server reaches what the test prepares there.
open_to_server() {
    chgrp firebird "$1" && chmod 2770 "$1"
}
