#!/usr/bin/env bash
# scripts/menu-entry.sh (the menu step of run.sh) with program and working-folder
# paths that hold characters the desktop-entry format treats specially. The entry
# is then started the way a desktop starts it (GLib's gio launch): the program must
# run, in the working folder. A second run changes nothing.
source "$(dirname "$0")/testlib.sh"
command -v gio >/dev/null || skip "gio (libglib2.0-bin) is not installed"

names=(
    "plain"
    "with blanks"
    "pipe|and&ampersand"
    "quote\"dollar\$backslash\\back\`tick"
    "percent%u%%"
    "apostrophe'semicolon;hash#<less>"
    $'tab\tnew\nline'
    " leading blank"
    "trailing blank "
)

for i in "${!names[@]}"; do
    name=${names[i]}
    folder=$scratch/$i/$name
    program=$folder/bin/backup_donne
    work=$folder/work
    share=$scratch/$i/share
    ran=$scratch/$i/ran
    mkdir -p "$folder/bin" "$work"
    printf '#!/bin/bash\nprintf "%%s\\0%%s\\0" "$0" "$PWD" >%q\n' "$ran" >"$program"
    chmod +x "$program"

    XDG_DATA_HOME=$share "$project/scripts/menu-entry.sh" "$program" "$work" || fail "[$name] the first run failed"
    snapshot "$share" >"$scratch/$i/after-first"
    XDG_DATA_HOME=$share "$project/scripts/menu-entry.sh" "$program" "$work" || fail "[$name] the second run failed"
    snapshot "$share" >"$scratch/$i/after-second"
    cmp -s "$scratch/$i/after-first" "$scratch/$i/after-second" || fail "[$name] the second run changed the files"
    [ -s "$share/icons/hicolor/48x48/apps/backup_donne.png" ] || fail "[$name] no icon"

    if [[ $name == *%* ]]; then
        # GLib looks for the program under its path before expanding %% (and cannot
        # start it either way): the line is checked against the format's rule instead.
        grep -q -x -F "Exec=\"${program//%/%%}\"" "$share/applications/backup_donne.desktop" \
            || fail "[$name] Exec is not the quoted path with % doubled"
        continue
    fi
    gio launch "$share/applications/backup_donne.desktop" 2>"$scratch/$i/launch" \
        || fail "[$name] gio launch: $(cat "$scratch/$i/launch")"
    if wait_until test -s "$ran"; then
        { IFS= read -r -d '' started; IFS= read -r -d '' directory; } <"$ran"
        [ "$started" = "$program" ] || fail "[$name] started $started"
        [ "$directory" = "$work" ] || fail "[$name] started in $directory"
    else
        fail "[$name] the program did not start: $(grep -E '^(Exec|Path)=' "$share/applications/backup_donne.desktop")"
    fi
done
finish
