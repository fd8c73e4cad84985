#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the tool.
# Only what is missing is installed, so a second run does nothing.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    firebird3.0-utils libfbclient2 firebird-dev
    xvfb xauth openbox x11-utils xdotool imagemagick libglib2.0-bin
    fonts-liberation fonts-crosextra-carlito fonts-wine
    locales libpng-dev libx11-dev clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    say "Installation des paquets manquants : ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
