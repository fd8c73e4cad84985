#!/usr/bin/env bash
# The Debian package that scripts/package.sh made in FOLDER (the package_build test).
#   package_test.sh contents FOLDER VERSION: its fields, with the dependencies computed
#       from the program's libraries, and every file in its place with its mode; the
#       nightly units load on a system holding the package's files.
#   package_test.sh rebuild FOLDER VERSION: unpacked into a scratch folder, its program
#       rebuilds a sample folder without a display, and its nightly helper, confined as
#       its unit confines it, does the same as the tool's system user, root owning the
#       data folder, leaving nothing there that other users may read.
#   package_test.sh lintian FOLDER VERSION: lintian finds no error and no warning, and
#       every informational tag left is named in the README's packaging section.
#   package_test.sh metadata FOLDER VERSION: its AppStream metadata and desktop entry
#       pass their validators, and its manual page reads without a warning.
#   package_test.sh install FOLDER VERSION: installed, removed and purged in a scratch
#       copy of this system, with systemctl and without: removing leaves no nightly
#       timer enabled, purging takes the tool's configuration folder and no data folder;
#       the nightly job's system user comes with the installation and stays.
# The install case needs a mount namespace of its own, where the scratch system is; the
# rebuild case one where the nightly job's user is known and its unit's confinement made.
if [ "${1:-}" = install ] || [ "${1:-}" = rebuild ] && [ -z "${IN_OWN_MOUNT_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for a mount namespace and a chroot"; exit 1; }
    IN_OWN_MOUNT_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/../scripts/testlib.sh"
source "$project/scripts/common.sh"
usage="usage: package_test.sh contents|rebuild|lintian|metadata|install FOLDER VERSION"
case=${1:?$usage}
folder=${2:?$usage}
version=${3:?$usage}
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
    # Debian 13 renamed some libraries for the 64-bit time_t ("t64"); either name will do.
    for library in libfbclient2 adduser libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
        grep -Fqx -e "$library" -e "${library}t64" "$scratch/depends" \
            || fail "dpkg-deb -I shows no dependency on $library: $(grep Depends "$scratch/info")"
    done
    [ "$(field Package)" = backup-donne ] || fail "package name $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "version $(field Version), not the project's $version"
    [ "$(field Recommends)" = "firebird4.0-server | firebird3.0-server" ] || fail "recommends $(field Recommends)"

    dpkg-deb -c "$package" | awk '{ print $1, $2, $3, $4, $5, $6 }' >"$scratch/listing"
    expect_listed -rwxr-xr-x usr/bin/backup_donne
    expect_listed -rw-r--r-- usr/share/applications/backup_donne.desktop
    while IFS= read -r icon; do
        expect_listed -rw-r--r-- "usr/share/icons/$icon"
    done < <(cd "$project/resources/icons" && find hicolor -type f)
    expect_listed -rw-r--r-- 'usr/lib/systemd/system/backup_donne-rebuild@.service'
    expect_listed -rw-r--r-- 'usr/lib/systemd/system/backup_donne-rebuild@.timer'
    expect_listed -rwxr-xr-x usr/libexec/backup_donne/rebuild-as-owner
    expect_listed -rw-r--r-- usr/share/doc/backup-donne/README.md
    expect_listed -rw-r--r-- usr/share/doc/backup-donne/copyright
    expect_listed -rw-r--r-- usr/share/doc/backup-donne/changelog.gz
    expect_listed -rw-r--r-- usr/share/man/man1/backup_donne.1.gz
    expect_listed -rw-r--r-- usr/share/metainfo/example.c_seed_4f7554d3.backup_donne.metainfo.xml
    grep '^d' "$scratch/listing" | grep -v '^drwxr-xr-x root/root ' >"$scratch/odd" && fail "folders of another mode: $(cat "$scratch/odd")"

    check_units
}

# The units load, with the helper where the service looks for it, on a root that holds
# the package's files and the system's own units.
check_units() {
    command -v systemd-analyze >/dev/null || { fail "systemd-analyze is missing (package systemd): units not loaded"; return; }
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

# run_as_the_unit FOLDER COMMAND...: runs the command confined as the nightly unit
# confines its helper, as far as this can be done without systemd running: the unit's
# capability bounding set, umask, no new privileges, no memory both writable and
# executable (prctl PR_SET_MDWE, as systemd does where the kernel has it), and every
# file read-only but FOLDER. Its private /tmp is left out: the test's folder is there.
run_as_the_unit() {
    local folder=$1 unit=$unpacked/usr/lib/systemd/system/backup_donne-rebuild@.service
    shift
    setting() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
    [ "$(setting ProtectSystem)" = strict ] && [ "$(setting ReadWritePaths)" = -%f ] \
        && [ "$(setting NoNewPrivileges)" = yes ] && [ "$(setting MemoryDenyWriteExecute)" = yes ] \
        || fail "the unit no longer confines the service as this test makes it: $(cat "$unit")"
    local capabilities
    capabilities=-all$(setting CapabilityBoundingSet | tr 'A-Z ' 'a-z\n' | sed -n 's/^cap_\(.*\)/,+\1/p' | tr -d '\n')
    unshare --mount --propagation private sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro / && shift && exec "$@"' \
        sh "$folder" setpriv --no-new-privs --bounding-set="$capabilities" --inh-caps=-all \
        sh -c 'umask "$1" && shift && exec "$@"' sh "$(setting UMask)" \
        python3 -c 'import ctypes, os, sys
if ctypes.CDLL(None, use_errno=True).prctl(65, 1, 0, 0, 0) != 0:  # PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN
    sys.exit("prctl PR_SET_MDWE: " + os.strerror(ctypes.get_errno()))
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}

check_rebuild() {
    needs_root "start the nightly helper as another user"
    add_nightly_job_users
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

    rm -f "$work/data/.backup_donne.counts"
    status=0
    run_as_the_unit "$work" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb PATH="$unpacked/usr/bin:$PATH" \
        "$unpacked/usr/libexec/backup_donne/rebuild-as-owner" "$work" >"$scratch/helper.out" 2>"$scratch/helper.err" \
        || status=$?
    [ "$status" -eq 0 ] || fail "the unpacked helper ended with $status: $(cat "$scratch/helper.err")"
    grep -qx 'EXEMPLE.QDX : reconstruite.' "$scratch/helper.err" || fail "no summary: $(cat "$scratch/helper.err")"
    # The share of this server that the cycle measured stays, and nothing else; made by
    # the tool's user, for the folder's owner and group alone.
    ls -A "$work/data" | grep -vx '.backup_donne.counts' >"$scratch/left"
    [ "$(cat "$scratch/left")" = EXEMPLE.QDX ] || fail "left in the data folder: $(cat "$scratch/left")"
    [ "$(stat -c %U "$work/data/.backup_donne.counts" 2>&1)" = "$job_user" ] \
        || fail "the counts were not written by $job_user: $(ls -la "$work/data")"
    find "$work/data" -perm /o=rwx >"$scratch/open" && [ -s "$scratch/open" ] \
        && fail "other users may read or write: $(cat "$scratch/open")"
}

# require_tools TOOL...: a tool missing fails the test (scripts/install-deps.sh installs them).
require_tools() {
    local tool missing=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ "${#missing[@]}" -eq 0 ] && return
    fail "missing: ${missing[*]} (scripts/install-deps.sh installs them)"
    finish
}

# The informational tags the README's packaging section explains.
readme_packaging_section() { sed -n '/^### The Debian package/,/^##/p' "$project/README.md"; }

check_lintian() {
    require_tools lintian
    lintian --display-info --pedantic "$package" >"$scratch/lintian" 2>&1 || true
    grep -E '^(E|W): ' "$scratch/lintian" >"$scratch/faults" && fail "lintian: $(cat "$scratch/faults")"
    grep -Ev '^(I|P|N): |^running with root privileges' "$scratch/lintian" | grep . >"$scratch/other" \
        && fail "lintian said: $(cat "$scratch/other")"
    readme_packaging_section >"$scratch/readme"
    while IFS= read -r tag; do
        grep -q -- "\`$tag\`" "$scratch/readme" || fail "lintian tag $tag is not explained in the README's packaging section"
    done < <(sed -n 's/^[IP]: backup-donne: \([a-z0-9-]*\).*/\1/p' "$scratch/lintian" | sort -u)
}

check_metadata() {
    require_tools appstreamcli desktop-file-validate man
    local root=$scratch/root metainfo
    dpkg-deb -x "$package" "$root"
    metainfo=$(echo "$root"/usr/share/metainfo/*.metainfo.xml)
    appstreamcli validate --no-net --pedantic "$metainfo" >"$scratch/appstream" 2>&1 \
        || fail "appstreamcli: $(cat "$scratch/appstream")"
    grep -q "<launchable type=\"desktop-id\">backup_donne.desktop</launchable>" "$metainfo" \
        || fail "the metadata launch no backup_donne.desktop"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata name no release $version"
    desktop-file-validate "$root/usr/share/applications/backup_donne.desktop" >"$scratch/desktop" 2>&1 \
        || fail "desktop-file-validate failed"
    [ -s "$scratch/desktop" ] && fail "desktop-file-validate: $(cat "$scratch/desktop")"

    local page=$root/usr/share/man/man1/backup_donne.1.gz
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$scratch/man" 2>"$scratch/man.err" || fail "man cannot show the page"
    [ -s "$scratch/man.err" ] && fail "man: $(cat "$scratch/man.err")"
    # What the include adds, and what the program's --help gives.
    for text in 'FICHIERS' 'FENÊTRE' 'data/<base>.FBK' 'data/.<BASE>.FBK.cycle' '/etc/backup_donne/login' \
        'backup_donne --rebuild [--in DOSSIER]' '--version' 'Code de sortie' "backup_donne $version"; do
        grep -qF -- "$text" "$scratch/man" || fail "the manual page lacks \"$text\""
    done
}

# A scratch copy of this system in $system: this system below, the changes in memory,
# all of it gone with the test's mount namespace.
make_scratch_system() {
    local layers=$scratch/layers
    mkdir -p "$layers"
    mount -t tmpfs tmpfs "$layers"
    mkdir "$layers/upper" "$layers/work" "$layers/merged"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/work" "$layers/merged"
    mount --bind /proc "$layers/merged/proc"
    mount --bind /dev "$layers/merged/dev"
    system=$layers/merged
    cp "$package" "$system/tmp/backup-donne.deb"
}

in_system() { chroot "$system" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

# Every link that enables a nightly rebuild, in the scratch system.
enabled_links() { find "$system/etc/systemd/system" -name 'backup_donne-rebuild@*' 2>/dev/null; }

# install_remove_purge WITH_SYSTEMCTL: enables two folders' timers (and one service by
# hand), then removes and purges the package.
install_remove_purge() {
    make_scratch_system
    local timer
    if [ "$1" = without ]; then
        rm -f "$system/usr/bin/systemctl" "$system/bin/systemctl"
        in_system sh -c 'command -v systemctl' >/dev/null && fail "systemctl still there"
    fi
    in_system dpkg -i /tmp/backup-donne.deb >"$scratch/install" 2>&1 || fail "dpkg -i: $(cat "$scratch/install")"
    in_system man -P cat backup_donne >"$scratch/man" 2>&1 || fail "man backup_donne: $(cat "$scratch/man")"
    grep -q 'FICHIERS' "$scratch/man" || fail "man backup_donne shows no page: $(head -5 "$scratch/man")"
    in_system id -nG backup_donne 2>&1 | grep -qw firebird || fail "no system user backup_donne in the group firebird"

    for timer in 'backup_donne-rebuild@srv-backup_donne.timer' 'backup_donne-rebuild@home-ana-b\x20d.timer'; do
        if [ "$1" = with ]; then
            in_system systemctl enable "$timer" >"$scratch/enable" 2>&1 || fail "systemctl enable: $(cat "$scratch/enable")"
        else
            mkdir -p "$system/etc/systemd/system/timers.target.wants"
            ln -s /usr/lib/systemd/system/backup_donne-rebuild@.timer "$system/etc/systemd/system/timers.target.wants/$timer"
        fi
    done
    mkdir -p "$system/etc/systemd/system/multi-user.target.wants"
    ln -s /usr/lib/systemd/system/backup_donne-rebuild@.service \
        "$system/etc/systemd/system/multi-user.target.wants/backup_donne-rebuild@srv-backup_donne.service"
    [ "$(enabled_links | wc -l)" -eq 3 ] || fail "the timers were not enabled: $(enabled_links)"

    in_system dpkg -r backup-donne >"$scratch/remove" 2>&1 || fail "dpkg -r: $(cat "$scratch/remove")"
    [ -z "$(enabled_links)" ] || fail "enabled after removal: $(enabled_links)"
    [ -e "$system/usr/bin/backup_donne" ] && fail "the program is still there"

    mkdir -p "$system/etc/backup_donne" "$system/srv/backup_donne/data"
    echo 'sysdba' >"$system/etc/backup_donne/login"
    echo 'other' >"$system/etc/backup_donne-other"
    echo 'database' >"$system/srv/backup_donne/data/EXEMPLE.QDX"
    in_system dpkg -P backup-donne >"$scratch/purge" 2>&1 || fail "dpkg -P: $(cat "$scratch/purge")"
    [ -e "$system/etc/backup_donne" ] && fail "purging left /etc/backup_donne"
    [ -f "$system/etc/backup_donne-other" ] || fail "purging took /etc/backup_donne-other"
    [ -f "$system/srv/backup_donne/data/EXEMPLE.QDX" ] || fail "purging took a data folder"
    in_system dpkg-query -W backup-donne >/dev/null 2>&1 && fail "the package is still known after purging"
    in_system getent passwd backup_donne >/dev/null || fail "purging took the system user backup_donne"

    umount -R "$scratch/layers"
}

check_install() {
    require_tools unshare chroot
    local variant
    for variant in with without; do
        echo "-- $variant systemctl"
        install_remove_purge "$variant"
    done
}

case $case in
    contents) check_contents ;;
    rebuild) check_rebuild ;;
    lintian) check_lintian ;;
    metadata) check_metadata ;;
    install) check_install ;;
    *) echo "unknown case $case"; exit 2 ;;
esac
finish
