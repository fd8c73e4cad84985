#!/usr/bin/env bash
# The nightly service's unit, as `systemd-analyze security` rates it offline: an
# overall exposure of 3.0 at most. Without systemd-analyze the test fails.
source "$(dirname "$0")/testlib.sh"
readonly unit=$project/resources/systemd/backup_donne-rebuild@.service
readonly highest=3.0

command -v systemd-analyze >/dev/null || { fail "systemd-analyze is missing (package systemd)"; finish; }
status=0
systemd-analyze security --offline=yes --threshold="${highest/./}" "$unit" >"$scratch/rating" 2>&1 || status=$?
level=$(sed -n 's/^.*Overall exposure level for .*: \([0-9][0-9.]*\) .*$/\1/p' "$scratch/rating")
if [ -z "$level" ]; then
    fail "systemd-analyze gave no exposure level: $(cat "$scratch/rating")"
else
    echo "exposure level $level"
    [ "$status" -eq 0 ] || fail "exposure level $level, above $highest: $(grep '✗' "$scratch/rating")"
fi
finish
