#!/usr/bin/env bash
# A Debian 13 ("trixie") system to build and test the project on, with its own
# Firebird server, beside the machine's own.
#
#   debian13-system.sh ensure          make the system when it is missing or incomplete,
#                                      then install what the project's scripts need in it
#   debian13-system.sh run COMMAND...  run COMMAND inside the system
#   debian13-system.sh path            print the system's folder
#
# The system is made once with debootstrap into $DEBIAN13_SYSTEM (default
# /var/cache/backup_donne/debian13), outside any clone, and kept between runs. It is
# built in a folder beside it and renamed once its marker is written, so a build that
# was interrupted is never taken for a complete one.
#
# `run` starts COMMAND in mount, network and process namespaces of their own: only the
# loopback interface, up; a /proc, /dev, /run and /tmp of its own; the project folder
# mounted at the same path as outside, then chroot. A Firebird server started inside
# listens on the namespace's own 127.0.0.1:3050 and cannot meet the machine's; it and
# everything else started inside end with COMMAND. The working folder stays the same
# when it is inside the project, otherwise it is the project folder.
#
# `ensure` needs the network of the machine for apt, so it installs the packages in
# namespaces of mount and process only, where no service is started (policy-rc.d).
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)

readonly SYSTEM=${DEBIAN13_SYSTEM:-/var/cache/backup_donne/debian13}
# The archive this machine's own apt uses (deb822 .sources or one-line lists): the
# first address of a suite that is not "-security", and the first of one that is.
machine_mirror() {  # machine_mirror main|security
    local want=$1
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
        awk -v want="$want" '
        function pick(uri, suites) {
            if (found) return
            if ((want == "security") == (suites ~ /-security/)) { print uri; found = 1 }
        }
        /^deb / { pick($2, $3) }
        /^URIs:/ { uri = $2 }
        /^Suites:/ { suites = $0; if (uri != "") pick(uri, suites); uri = "" }'
}
MIRROR=${DEBIAN13_MIRROR:-$(machine_mirror main)}
SECURITY_MIRROR=${DEBIAN13_SECURITY_MIRROR:-$(machine_mirror security)}
readonly MIRROR SECURITY_MIRROR
readonly SUITE=trixie
readonly MARKER=$SYSTEM/.backup_donne-system
# What the marker must say; a change here makes the next `ensure` build afresh.
readonly RECIPE="debootstrap minbase $SUITE 1"
# The base system; the project's own scripts install the rest.
readonly BASE_PACKAGES=procps,iproute2,ca-certificates

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and namespaces)"

complete() { [ -f "$MARKER" ] && [ "$(cat "$MARKER")" = "$RECIPE" ]; }

build_system() {
    command -v debootstrap >/dev/null || {
        say "Installing debootstrap..."
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
    }
    [ -n "$MIRROR" ] && [ -n "$SECURITY_MIRROR" ] \
        || die "no Debian archive found in this machine's apt sources: set DEBIAN13_MIRROR and DEBIAN13_SECURITY_MIRROR"
    local building=$SYSTEM.building started=$SECONDS
    rm -rf --one-file-system "$building"
    mkdir -p "$building"
    say "Making the Debian 13 system in $SYSTEM (debootstrap)..."
    # debootstrap mounts /proc and /sys in the new system; in a mount namespace of
    # its own they cannot stay mounted on the machine when it is interrupted.
    unshare --mount --propagation private -- debootstrap --variant=minbase \
        --include="$BASE_PACKAGES" "$SUITE" "$building" "$MIRROR" >"$building.log" 2>&1 \
        || { tail -n 30 "$building.log" >&2; die "debootstrap failed (log: $building.log)"; }

    cat >"$building/etc/apt/sources.list" <<EOF
deb $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb $SECURITY_MIRROR $SUITE-security main
EOF
    # No package starts its service inside: the project's scripts start the server.
    printf '#!/bin/sh\nexit 101\n' >"$building/usr/sbin/policy-rc.d"
    chmod 0755 "$building/usr/sbin/policy-rc.d"
    # Firebird's configuration names "localhost": it must be 127.0.0.1 inside, where
    # the tool and the tests connect.
    printf '127.0.0.1\tlocalhost\n::1\t\tip6-localhost ip6-loopback\n' >"$building/etc/hosts"
    printf 'debian13\n' >"$building/etc/hostname"

    printf '%s\n' "$RECIPE" >"$building/.backup_donne-system"
    rm -rf --one-file-system "$SYSTEM"
    mv "$building" "$SYSTEM"
    mv "$building.log" "$SYSTEM.log"
    say "Debian 13 system made in $((SECONDS - started)) s."
}

# Inside the namespaces (the script runs itself there, as their first process):
# prepares the mounts, then runs the command chrooted as a child, so that this
# process reaps the orphans (the Firebird guardian, started detached, is one) and
# everything ends when the command does.
# Arguments: own|machine WORKDIR COMMAND...
inside() {
    local network=$1 workdir=$2 system=$SYSTEM device
    shift 2
    # The system's root a mount point of its own, as a machine's root is: unshare
    # --propagation, which the tests use, refuses a root that is not one.
    mount --bind "$system" "$system"
    if [ "$network" = own ]; then
        ip link set lo up
    else
        mount --bind /etc/resolv.conf "$system/etc/resolv.conf"
    fi
    mount -t proc proc "$system/proc"
    mount -t sysfs -o ro sysfs "$system/sys"
    mount -t tmpfs -o mode=0755,nosuid tmpfs "$system/dev"
    for device in null zero full random urandom tty; do
        touch "$system/dev/$device"
        mount --bind "/dev/$device" "$system/dev/$device"
    done
    mkdir -p "$system/dev/pts" "$system/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$system/dev/pts"
    ln -s pts/ptmx "$system/dev/ptmx"
    ln -s /proc/self/fd "$system/dev/fd"
    ln -s /proc/self/fd/0 "$system/dev/stdin"
    ln -s /proc/self/fd/1 "$system/dev/stdout"
    ln -s /proc/self/fd/2 "$system/dev/stderr"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$system/dev/shm"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$system/tmp"
    mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$system/run"
    mkdir -p -m 1777 "$system/run/lock"
    mkdir -p "$system$root"
    mount --bind "$root" "$system$root"
    chroot "$system" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$workdir" \
        env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} "$@" &
    local command=$! status=0
    trap 'kill -TERM $command 2>/dev/null' TERM INT HUP
    wait "$command" || status=$?
    # A signal ends the first wait early; the command's own end is waited for.
    while kill -0 "$command" 2>/dev/null; do wait "$command" || status=$?; done
    return "$status"
}

# in_system own|machine COMMAND...
in_system() {
    local network=$1 workdir=$PWD
    shift
    case $workdir/ in "$root"/*) ;; *) workdir=$root ;; esac
    local namespaces=(--mount --pid --fork --propagation private)
    [ "$network" = own ] && namespaces+=(--net)
    unshare "${namespaces[@]}" -- bash "$root/scripts/debian13-system.sh" inside "$network" "$workdir" "$@"
}

# What the project's scripts install, installed with the machine's network, since the
# commands that `run` starts have none. Quick when nothing is missing.
provision() {
    in_system machine sh -c 'dpkg --configure -a && apt-get -q -y -f install >/dev/null'
    in_system machine "$root/scripts/install-deps.sh"
    in_system machine "$root/scripts/firebird-server.sh" install
}

# One user of the system at a time: two servers in two namespaces would both write
# its security database, each with its own lock table.
take_system() {
    mkdir -p "$(dirname "$SYSTEM")"
    exec 9>"$(dirname "$SYSTEM")/.debian13.lock"
    flock -n 9 || { say "Waiting for the other user of $SYSTEM..."; flock 9; }
}

ensure() {
    take_system
    complete || build_system
    provision
}

case "${1:-}" in
    ensure) ensure ;;
    run)
        shift
        [ $# -gt 0 ] || die "usage: $0 run COMMAND..."
        take_system
        complete || die "no complete Debian 13 system in $SYSTEM: run $0 ensure first"
        in_system own "$@"
        ;;
    path) echo "$SYSTEM" ;;
    inside) shift; [ "$$" -eq 1 ] || die "inside: only in the namespaces that run makes"; inside "$@" ;;
    *) die "usage: $0 ensure | run COMMAND... | path" ;;
esac
