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

# Installs `file` as root-owned `target` with `mode` when the installed copy differs.
install_system_file() {
  local mode="$1" file="$2" target="$3"
  [[ -e "$file" ]] || return 0
  cmp -s "$file" "$target" && return 0
  echo "install-deps: installing $target"
  local sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo install -D -o root -g root -m "$mode" "$file" "$target"
}

# polkit actions of the program (owner authentication before a device is trusted, and before the privacy
# shield's covers are removed; an administrator before the sleep helpers run).
for policy in "$here"/data/polkit/*.policy; do
  install_system_file 0644 "$policy" "/usr/share/polkit-1/actions/$(basename "$policy")"
done

# The root-owned helpers that turn all sleep off and back on, run only through pkexec.
for helper in "$here"/data/helpers/*; do
  install_system_file 0755 "$helper" "/usr/libexec/velkora/$(basename "$helper")"
done
