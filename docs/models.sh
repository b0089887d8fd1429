#!/usr/bin/env bash
# The README's pictures of two dense models from Debian's glmark2-data in the
# flat mode: each made into a world by makeworld and shown for one headless
# frame, written as docs/bunny.png and docs/horse.png.
#   docs/models.sh [BUILD_DIR]    (default: build)
# The horse's file declares no up axis and lies on its side with the default
# y up; x down stands it up, and a camera on its left shows its lit side.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
models=/usr/share/glmark2/models
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/makeworld" "$models/bunny.obj" -o "$work/bunny" > /dev/null
"$build/tools/makeworld" "$models/horse.3ds" --up -x --azimuth -90 -o "$work/horse" > /dev/null
for m in bunny horse; do
  "$build/viewer" -C "$work/$m" --headless --shading flat --frames 1 --screenshot "$here/$m.png" < /dev/null > /dev/null
done
echo "wrote $here/bunny.png and $here/horse.png"
