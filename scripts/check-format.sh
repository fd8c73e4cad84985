#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the project does not follow
# .clang-format; with --fix, formats them instead.
# Only clang-format 14 is used: other versions lay the same style out differently, so
# their verdict would not be the project's. Without it the check fails and says so
# (Debian 13 offers none; the check runs on Debian 12).
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
cd "$root"

major_of() {
    local version
    version=$("$1" --version 2>/dev/null) || return 0
    sed -n 's/.*clang-format version \([0-9]*\).*/\1/p' <<<"$version"
}
formatter=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null && [ "$(major_of "$candidate")" = 14 ]; then
        formatter=$candidate
        break
    fi
done
if [ -z "$formatter" ]; then
    found=$(major_of clang-format)
    die "the format check needs clang-format 14, the version .clang-format is written for;
this machine has ${found:+clang-format $found and }no clang-format 14 (Debian 12's package clang-format-14)"
fi

mapfile -t sources < <(find app bench maintenance platform splash tests \
    -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = --fix ]; then
    "$formatter" -i "${sources[@]}"
    exit 0
fi
unformatted=()
for file in "${sources[@]}"; do
    "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'error: not formatted as .clang-format says (fix: scripts/check-format.sh --fix):\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
