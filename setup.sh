#!/usr/bin/env bash
# Installs the Debian 12 packages the viewer, its tools and its tests need,
# when any is missing. Uses sudo when not run as root.
#
#   ./setup.sh           what the build and the test suite need
#   ./setup.sh --fuzz    also the fuzzing toolchain (the `fuzz` preset)
set -euo pipefail

usage() { echo "usage: setup.sh [--fuzz]" >&2; }

packages=(
  build-essential cmake pkg-config python3 time
  libsdl2-dev libx11-dev libpng-dev libgif-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libassimp-dev libimagequant-dev libstb-dev assimp-testmodels glmark2-data
  xvfb xdotool x11-utils python3-xlib imagemagick
)
fuzz_packages=(clang libclang-rt-14-dev)

for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    -h | --help) usage; exit 0 ;;
    *) echo "setup.sh: unknown option: $arg" >&2; usage; exit 2 ;;
  esac
done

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
