#!/usr/bin/env bash
# The watcher that scripts/test.sh runs beside the whole suite: it reports a
# process whose command line holds the secret, by pid and program name only, and
# not one that holds the secret in its environment.
source "$(dirname "$0")/testlib.sh"

secret="canari-$$-$RANDOM$RANDOM"
printf '%s\n' "$secret" >"$scratch/secret"
"$project/scripts/watch-command-lines.sh" "$scratch/secret" "$scratch/report" &
watcher=$!
at_exit "kill $watcher 2>/dev/null"

bash -c 'sleep 2; true' shown "$secret" &
shown=$!
ISC_PASSWORD=$secret sleep 2 &
hidden=$!
wait "$shown" "$hidden"
kill "$watcher"
wait "$watcher"

grep -q "^$shown bash\$" "$scratch/report" || fail "the process showing the secret was not reported"
grep -q "^$hidden " "$scratch/report" && fail "a process holding the secret in its environment was reported"
grep -q -F "$secret" "$scratch/report" && fail "the report shows the secret"
[ "$(sort -u "$scratch/report" | wc -l)" -eq 1 ] || fail "other processes reported: $(sort -u "$scratch/report")"
finish
