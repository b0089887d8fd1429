#!/usr/bin/env bash
# Installs the Debian 12 packages the viewer, its tools and its tests need,
# when any is missing. Uses sudo when not run as root.
set -euo pipefail
packages=(
  build-essential cmake pkg-config python3 time
  libsdl2-dev libpng-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libassimp-dev libimagequant-dev libstb-dev assimp-testmodels
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils python3-xlib imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
