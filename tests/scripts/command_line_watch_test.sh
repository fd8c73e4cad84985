#!/usr/bin/env bash
# The watcher that scripts/test.sh runs beside the whole suite: it reports a
# process whose command line holds any of the secrets, one a line in its file, read
# again as the watch goes on, by pid and program name only; not one that holds a
# secret in its environment. The secrets test.sh watches include the passwords the
# tests give the server's logins.
source "$(dirname "$0")/testlib.sh"
source "$project/scripts/common.sh"

first="canari-$$-$RANDOM$RANDOM"
added="oiseau-$$-$RANDOM$RANDOM"
printf '%s\n\n' "$first" >"$scratch/secret"
"$project/scripts/watch-command-lines.sh" "$scratch/secret" "$scratch/report" &
watcher=$!
at_exit "kill $watcher 2>/dev/null"

bash -c 'sleep 2; true' shown "$first" &
shown=$!
ISC_PASSWORD=$first sleep 2 &
hidden=$!
printf '%s\n' "$added" >>"$scratch/secret"
sleep 0.5
bash -c 'sleep 2; true' shown-later "$added" &
shown_later=$!
wait "$shown" "$hidden" "$shown_later"
kill "$watcher"
wait "$watcher"

grep -q "^$shown bash\$" "$scratch/report" || fail "the process showing the secret was not reported"
grep -q "^$shown_later bash\$" "$scratch/report" || fail "the process showing the secret added later was not reported"
grep -q "^$hidden " "$scratch/report" && fail "a process holding the secret in its environment was reported"
grep -q -F -e "$first" -e "$added" "$scratch/report" && fail "the report shows a secret"
[ "$(sort -u "$scratch/report" | wc -l)" -eq 2 ] || fail "other processes reported: $(sort -u "$scratch/report")"

# Compared inside the shell: a grep given them would show them on its command line.
watched=$'\n'$(test_passwords)$'\n'
for login in 'kWriter ecrivain' 'the fault tests'"'"' second server autre-mot'; do
    [[ $watched == *$'\n'"${login##* }"$'\n'* ]] || fail "the password of ${login% *} is not watched"
done
finish
