#!/usr/bin/env bash
# Builds the whole project and its tests with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, together with the libFuzzer targets, into build-asan/
# (or $ASAN_BUILD_DIR), and runs every test there, each fuzz target for a short while.
# Expects the packages and the Firebird server of scripts/test.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
build_dir=${ASAN_BUILD_DIR:-$root/build-asan}
fuzz_seconds=${FUZZ_SECONDS:-20}

generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBACKUP_DONNE_SANITIZE=ON -DBACKUP_DONNE_WERROR=ON \
    -DBACKUP_DONNE_FUZZ=ON -DBACKUP_DONNE_FUZZ_SECONDS="$fuzz_seconds" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# Any report fails the test that caused it; leaks inside the system's libraries
# are suppressed by name only. With the thread-local storage of the loaded client
# library intercepted, LeakSanitizer's own tracer crashed at the exit of passing
# tests ("Tracer caught signal 11"; google/sanitizers#1322), hence
# intercept_tls_get_addr=0.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
# The suppressions are read by every sanitized process, those the tests start as
# another user included: a copy that every user may read, as the clone may be in a
# folder private to its owner.
suppressions=$(mktemp -d)
trap 'rm -rf "$suppressions"' EXIT
chmod 0755 "$suppressions"
install -m 0644 "$root/tests/sanitizer/lsan.supp" "$suppressions/lsan.supp"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build_dir"
run_ctest --output-on-failure -j "$(nproc)"
