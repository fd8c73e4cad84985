#!/usr/bin/env bash
# Puts the tool in the desktop's application menu: its icons, and a desktop entry
# that starts PROGRAM in WORK_FOLDER. Both paths may hold any character (blanks,
# quotes, |, &, %, newlines); they are written the way the desktop-entry format
# reads them back. A file already in place with the same content is not touched.
#   menu-entry.sh PROGRAM WORK_FOLDER
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
program=${1:?usage: menu-entry.sh PROGRAM WORK_FOLDER}
work=${2:?usage: menu-entry.sh PROGRAM WORK_FOLDER}
share=${XDG_DATA_HOME:-$HOME/.local/share}

# escape_string VARIABLE TEXT: a value of type string, with the backslash, newline,
# tab and carriage return escaped, and a leading blank written \s so that it stays.
escape_string() {
    local -n string_result=$1
    local text=${2//\\/\\\\}
    text=${text//$'\n'/\\n}
    text=${text//$'\t'/\\t}
    text=${text//$'\r'/\\r}
    [[ $text == " "* ]] && text="\\s${text:1}"
    string_result=$text
}

# exec_argument VARIABLE TEXT: one argument of the Exec key, in double quotes with
# the four characters that stay special there (" ` $ \) escaped by a backslash, and
# % doubled since it starts a field code. The string escaping comes on top of this.
exec_argument() {
    local -n argument_result=$1
    local text=${2//\\/\\\\}
    text=${text//\"/\\\"}
    text=${text//\`/\\\`}
    text=${text//\$/\\\$}
    text=${text//%/%%}
    escape_string argument_result "\"$text\""
}

# The project's desktop entry with the Exec line replaced and the Path line added.
desktop_entry() {
    local line exec_value path_value
    exec_argument exec_value "$program"
    escape_string path_value "$work"
    while IFS= read -r line; do
        case $line in
            Exec=*) printf 'Exec=%s\nPath=%s\n' "$exec_value" "$path_value" ;;
            *) printf '%s\n' "$line" ;;
        esac
    done <"$root/resources/backup_donne.desktop"
}

install_when_changed() {  # install_when_changed SOURCE TARGET
    cmp -s "$1" "$2" || install -D -m 0644 "$1" "$2"
}

entry=$(mktemp)
trap 'rm -f "$entry"' EXIT
desktop_entry >"$entry"
install_when_changed "$entry" "$share/applications/backup_donne.desktop"
(cd "$root/resources/icons" && find hicolor -type f) | while IFS= read -r icon; do
    install_when_changed "$root/resources/icons/$icon" "$share/icons/$icon"
done
