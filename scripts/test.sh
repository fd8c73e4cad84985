#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the local Firebird
# server and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/firebird-server.sh" start
BUILD_DIR=$build_dir "$root/scripts/build.sh"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)"

# The same suite again, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with a short run of each fuzz target.
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-$build_dir-asan} "$root/scripts/test-sanitizers.sh"
