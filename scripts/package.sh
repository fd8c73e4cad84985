#!/usr/bin/env bash
# Builds the tool's Debian package with CPack: the program in /usr/bin, its desktop
# entry and icons, the nightly service and timer, the README. The package goes to
# build/package/ (or $BUILD_DIR/package, or OUTPUT_FOLDER) and its path is printed;
# with --install, apt then installs it with its dependencies.
#   package.sh [--install] [OUTPUT_FOLDER]
set -euo pipefail
source "$(dirname "$0")/common.sh"
root=$(project_root)
build_dir=${BUILD_DIR:-$root/build}
install=false
if [ "${1:-}" = --install ]; then
    install=true
    shift
fi
output=${1:-$build_dir/package}

"$root/scripts/install-deps.sh"
BUILD_DIR=$build_dir BUILD_TARGET=backup_donne_package_files "$root/scripts/build.sh"
mkdir -p "$output"
log=$output/cpack.log
# CPack lays the package out in a folder of its own, where the folders it makes take
# neither a set-group-id bit from above (a data folder's) nor the user's umask.
umask 022
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
chmod g-s "$staging"
(cd "$build_dir" && cpack -G DEB -B "$staging") >"$log" 2>&1 || die "CPack failed; see $log"
made=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log")
[ -f "$made" ] || die "CPack named no package; see $log"
package=$output/$(basename "$made")
mv -f "$made" "$package"
say "$package"
if $install; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package"
fi
