#!/usr/bin/env bash
# Installs the Debian 12 packages the viewer, its tools and its tests need,
# when any is missing. Uses sudo when not run as root.
#
#   ./setup.sh           what the build and the test suite need
#   ./setup.sh --fuzz    also the fuzzing toolchain (the `fuzz` preset)
#   ./setup.sh --web     also the web build: emscripten, Chromium, esbuild (the
#                        page's modules into one script), tsc (the npm
#                        package's types checked), and the
#                        browser tests' JavaScript packages from the npm
#                        registry (web/package-lock.json)
set -euo pipefail
cd "$(dirname "$0")"

usage() { echo "usage: setup.sh [--fuzz] [--web]" >&2; }

packages=(
  build-essential cmake pkg-config python3 time
  libsdl2-dev libx11-dev libpng-dev libgif-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libassimp-dev libimagequant-dev libstb-dev assimp-testmodels glmark2-data
  xvfb xdotool x11-utils python3-xlib imagemagick
)
fuzz_packages=(clang libclang-rt-14-dev)
web_packages=(emscripten chromium esbuild node-typescript)

web=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    --web) packages+=("${web_packages[@]}"); web=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "setup.sh: unknown option: $arg" >&2; usage; exit 2 ;;
  esac
done
if [ "$web" -eq 1 ]; then
  # Any node of 18 or later will do; Debian's when there is none.
  command -v node > /dev/null && command -v npm > /dev/null || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' packages, exactly as locked; again only when the lock changed.
if [ "$web" -eq 1 ] && ! cmp -s web/package-lock.json web/node_modules/.setup-lock.json; then
  echo "setup: installing the web tests' npm packages"
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  cp web/package-lock.json web/node_modules/.setup-lock.json
fi
