#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the tool.
# Only what is missing is installed, so a second run does nothing.
# Some names depend on the release (Debian 12, 13): they are chosen by what it offers.
set -euo pipefail
source "$(dirname "$0")/common.sh"

is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

lists_fresh=""
refresh_lists() {
    [ -z "$lists_fresh" ] || return 0
    as_root apt-get update -q
    lists_fresh=1
}

# Whether apt can install the package (read whole: grep -q would cut apt-cache's
# output short, and pipefail take that for a failure).
has_candidate() { [[ $(apt-cache policy "$1" 2>/dev/null) =~ Candidate:\ [^\(] ]]; }

# Whether the package is installed or can be. A machine that never read the
# package lists (a fresh system) reads them first.
offered() {
    is_installed "$1" && return 0
    compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || refresh_lists
    has_candidate "$1"
}

# The Firebird tools of the newest server that the release offers: 4.0 on Debian 13,
# 3.0 on Debian 12 (scripts/firebird-server.sh makes the same choice).
firebird_utils=firebird3.0-utils
if is_installed firebird4.0-server || { ! is_installed firebird3.0-server && offered firebird4.0-utils; }; then
    firebird_utils=firebird4.0-utils
fi

# The sanitizers' and libFuzzer's runtime of the release's clang (clang-14 on
# Debian 12, clang-19 on 13).
clang_version() {
    local depends
    depends=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null) \
        || depends=$(apt-cache show --no-all-versions clang 2>/dev/null | sed -n 's/^Depends: //p')
    [[ $depends =~ clang-([0-9]+) ]] && echo "${BASH_REMATCH[1]}"
}
offered clang || true
version=$(clang_version) || die "cannot tell which clang this release offers"

packages=(
    build-essential cmake ninja-build pkg-config file
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    "$firebird_utils" libfbclient2 firebird-dev
    xvfb xauth openbox x11-utils xdotool imagemagick libglib2.0-bin
    fonts-liberation fonts-crosextra-carlito fonts-wine
    locales libpng-dev libx11-dev clang "libclang-rt-$version-dev"
    help2man lintian desktop-file-utils appstream man-db
    # systemd-analyze, for the nightly unit's tests; a container may have no systemd.
    systemd
)
# The format check needs clang-format 14 (scripts/check-format.sh); a release that
# does not offer it gets no other version.
offered clang-format-14 && packages+=(clang-format)

missing=()
for p in "${packages[@]}"; do
    is_installed "$p" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    say "Installation des paquets manquants : ${missing[*]}"
    refresh_lists
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
