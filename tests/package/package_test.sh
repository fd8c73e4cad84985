#!/usr/bin/env bash
# The Debian package that scripts/package.sh made in FOLDER (the package_build test).
#   package_test.sh contents FOLDER VERSION: its fields, with the dependencies computed
#       from the program's libraries, and every file in its place with its mode; the
#       nightly units load on a system holding the package's files.
#   package_test.sh rebuild FOLDER VERSION: unpacked into a scratch folder, its program
#       rebuilds a sample folder without a display, and its nightly helper does the same
#       as the owner of the data folder.
source "$(dirname "$0")/../scripts/testlib.sh"
source "$project/scripts/common.sh"
case=${1:?usage: package_test.sh contents|rebuild FOLDER VERSION}
folder=${2:?usage: package_test.sh contents|rebuild FOLDER VERSION}
version=${3:?usage: package_test.sh contents|rebuild FOLDER VERSION}
package=$(echo "$folder"/backup-donne_"$version"_*.deb)
[ -f "$package" ] || fail "no package backup-donne $version in $folder"
[ -f "$package" ] || finish

field() { dpkg-deb -f "$package" "$1"; }

# expect_listed MODE PATH: the package holds PATH (below /), owned by root, with MODE.
expect_listed() {
    grep -qx -- "$1 root/root .* \./$2" "$scratch/listing" || fail "the package holds no $2 with mode $1"
}

check_contents() {
    dpkg-deb -I "$package" >"$scratch/info"
    sed -n 's/^ Depends: //p' "$scratch/info" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort >"$scratch/depends"
    for library in libfbclient2 libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
        grep -qx "$library" "$scratch/depends" || fail "dpkg-deb -I shows no dependency on $library: $(grep Depends "$scratch/info")"
    done
    [ "$(field Package)" = backup-donne ] || fail "package name $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "version $(field Version), not the project's $version"
    [ "$(field Recommends)" = "firebird4.0-server | firebird3.0-server" ] || fail "recommends $(field Recommends)"

    dpkg-deb -c "$package" | awk '{ print $1, $2, $3, $4, $5, $6 }' >"$scratch/listing"
    expect_listed -rwxr-xr-x usr/bin/backup_donne
    expect_listed -rw-r--r-- usr/share/applications/backup_donne.desktop
    (cd "$project/resources/icons" && find hicolor -type f) | while IFS= read -r icon; do
        expect_listed -rw-r--r-- "usr/share/icons/$icon"
    done
    expect_listed -rw-r--r-- 'usr/lib/systemd/system/backup_donne-rebuild@.service'
    expect_listed -rw-r--r-- 'usr/lib/systemd/system/backup_donne-rebuild@.timer'
    expect_listed -rwxr-xr-x usr/libexec/backup_donne/rebuild-as-owner
    expect_listed -rw-r--r-- usr/share/doc/backup-donne/README.md
    expect_listed -rw-r--r-- usr/share/doc/backup-donne/copyright
    expect_listed -rw-r--r-- usr/share/doc/backup-donne/changelog.gz
    expect_listed -rw-r--r-- usr/share/man/man1/backup_donne.1.gz
    grep '^d' "$scratch/listing" | grep -v '^drwxr-xr-x root/root ' >"$scratch/odd" && fail "folders of another mode: $(cat "$scratch/odd")"

    check_units
}

# The units load, with the helper where the service looks for it, on a root that holds
# the package's files and the system's own units.
check_units() {
    command -v systemd-analyze >/dev/null || { echo "systemd-analyze missing: units not loaded"; return; }
    local root=$scratch/root units=$scratch/units instance=backup_donne-rebuild@srv-backup_donne
    mkdir -p "$root/usr/lib/systemd/system" "$units"
    cp -r /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
    dpkg-deb -x "$package" "$root"
    for kind in service timer; do
        cp "$root/usr/lib/systemd/system/backup_donne-rebuild@.$kind" "$units/$instance.$kind"
    done
    systemd-analyze verify --root="$root" "$units/$instance.timer" "$units/$instance.service" >"$scratch/verify" 2>&1 \
        || fail "the units do not load: $(cat "$scratch/verify")"
    grep -qx 'OnCalendar=\*-\*-\* 02:30:00' "$units/$instance.timer" || fail "the timer does not run at 02:30"
}

# The page size of a database, which a rebuild brings from 8192 to 4096 bytes.
page_size() {
    as_admin isql-fb -q "localhost:$1" <<<'set heading off; select mon$page_size from mon$database;' | tr -d ' \n'
}

# run_unpacked LABEL COMMAND...: runs without a display; output and errors in $scratch/LABEL.*
run_unpacked() {
    local label=$1
    shift
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" >"$scratch/$label.out" 2>"$scratch/$label.err" || status=$?
}

check_rebuild() {
    needs_root "start the nightly helper as another user"
    open_to_server "$scratch"
    local unpacked=$scratch/unpacked work=$scratch/work
    dpkg-deb -x "$package" "$unpacked"
    "$project/scripts/sample-data.sh" "$work" >/dev/null
    local database=$work/data/EXEMPLE.QDX

    run_unpacked version "$unpacked/usr/bin/backup_donne" --version
    [ "$(cat "$scratch/version.out")" = "backup_donne $version" ] || fail "--version says $(cat "$scratch/version.out")"

    run_unpacked program "$unpacked/usr/bin/backup_donne" --rebuild --in "$work"
    [ "$status" -eq 0 ] || fail "the unpacked program ended with $status: $(cat "$scratch/program.err")"
    grep -qx 'EXEMPLE.QDX : reconstruite.' "$scratch/program.err" || fail "no summary: $(cat "$scratch/program.err")"
    grep -q '^EXEMPLE.QDX: gbak:' "$scratch/program.out" || fail "no server line: $(head "$scratch/program.out")"
    grep -v '^EXEMPLE.QDX: ' "$scratch/program.out" >"$scratch/unnamed" && fail "lines without their file: $(head "$scratch/unnamed")"
    [ "$(page_size "$database")" = 4096 ] || fail "the database was not rebuilt"

    chown "$other_user" "$work/data"
    run_unpacked helper env PATH="$unpacked/usr/bin:$PATH" "$unpacked/usr/libexec/backup_donne/rebuild-as-owner" "$work"
    [ "$status" -eq 0 ] || fail "the unpacked helper ended with $status: $(cat "$scratch/helper.err")"
    grep -qx 'EXEMPLE.QDX : reconstruite.' "$scratch/helper.err" || fail "no summary: $(cat "$scratch/helper.err")"
    # The share of this server that the cycle measured stays, and nothing else.
    ls -A "$work/data" | grep -vx '.backup_donne.counts' >"$scratch/left"
    [ "$(cat "$scratch/left")" = EXEMPLE.QDX ] || fail "left in the data folder: $(cat "$scratch/left")"
}

case $case in
    contents) check_contents ;;
    rebuild) check_rebuild ;;
    *) echo "unknown case $case"; exit 2 ;;
esac
finish
