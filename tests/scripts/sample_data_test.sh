#!/usr/bin/env bash
# scripts/sample-data.sh on one kind of working folder (the argument): a folder
# that exists keeps its owner and mode, a missing one is made with the user's; the
# data folder and its sample database are made once, and a second run changes nothing.
#   sample_data_test.sh like-tmp | other-users | missing
source "$(dirname "$0")/testlib.sh"
needs_root "prepare folders owned by other users"

open_to_server "$scratch"
place=$scratch/place  # a plain folder, which passes no group on
mkdir "$place"
chgrp root "$place"
chmod 0755 "$place" && chmod g-s "$place"
work=$place/work
case ${1:?usage: sample_data_test.sh CASE} in
    like-tmp)
        mkdir -m 1777 "$work"
        expected="1777 root:root" ;;
    other-users)
        mkdir -m 0755 "$work"
        chown "$other_user:" "$work"
        expected=$(permissions_of "$work") ;;
    missing)
        expected="755 root:root" ;;
    *) echo "unknown case $1"; exit 2 ;;
esac

for run in first second; do
    "$project/scripts/sample-data.sh" "$work" >"$scratch/$run.log" 2>&1 || fail "the $run run failed: $(cat "$scratch/$run.log")"
    [ "$(permissions_of "$work")" = "$expected" ] \
        || fail "after the $run run the working folder is $(permissions_of "$work"), not $expected"
    snapshot "$work" >"$scratch/after-$run"
done
[ "$(permissions_of "$work/data")" = "2770 root:firebird" ] || fail "the data folder is $(permissions_of "$work/data")"
[ -s "$work/data/EXEMPLE.QDX" ] || fail "no sample database"
diff "$scratch/after-first" "$scratch/after-second" >"$scratch/changes" || fail "the second run changed: $(cat "$scratch/changes")"
finish
