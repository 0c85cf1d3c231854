#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program under build/package, then CPack's DEB of the
# install tree (dependencies from dpkg-shlibdeps). Prints the package's path.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="$here/build/package"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velkora velkora_install_data
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/velkora_*.deb
