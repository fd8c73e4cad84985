#!/usr/bin/env bash
# Configures and builds the project into build/ (or $BUILD_DIR); extra arguments go to
# cmake. $BUILD_TARGET, when set, builds that target alone.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
build_dir=${BUILD_DIR:-$root/build}

generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build_dir" "${generator[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
