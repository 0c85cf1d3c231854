#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Each deps/*.txt lists the
# packages of one area, one a line ('#' starts a comment). Packages already present are skipped, so a
# second run costs a dpkg query and nothing else.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mapfile -t wanted < <(cat "$here"/deps/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# polkit actions of the program (owner authentication before a device is trusted, and before the privacy
# shield's covers are removed).
for policy in "$here"/data/polkit/*.policy; do
  [[ -e "$policy" ]] || continue
  target="/usr/share/polkit-1/actions/$(basename "$policy")"
  if ! cmp -s "$policy" "$target"; then
    echo "install-deps: installing $target"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo install -D -m 0644 "$policy" "$target"
  fi
done
