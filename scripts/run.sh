#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a display it starts a virtual
# X display of its own first, so the program always comes up.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velkora
# The polkit actions and the sleep helpers they allow live where polkit looks, as the package puts them.
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
$sudo cmake --install "$build" --component system --prefix /usr >/dev/null
if [[ -z "${DISPLAY:-}" ]]; then
  display=":$(( 90 + RANDOM % 100 ))"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
  "$build/bin/velkora" "$@"
else
  exec "$build/bin/velkora" "$@"
fi
