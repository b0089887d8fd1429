#!/usr/bin/env bash
# The README's pictures of models nobody here made, each made into a world by
# makeworld and shown for one headless frame: two dense models from Debian's
# glmark2-data in the flat mode (docs/bunny.png, docs/horse.png), and two
# textured ones from assimp-testmodels in the default textured mode, with
# their own pictures (docs/duck.png, docs/box.png); the bunny and the duck in
# the lit mode (docs/bunny-lit.png, docs/duck-lit.png); the duck also as one turn
# of 72 frames at --scale 1, a GIF that loops (docs/duck-turn.gif); and the
# thumbnails a file manager gets of four assimp models (docs/thumb-*.png).
#   docs/models.sh [BUILD_DIR]    (default: build)
# The horse's file declares no up axis and lies on its side with the default
# y up; x down stands it up, and a camera on its left shows its lit side.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
models=/usr/share/glmark2/models
textured=/usr/share/assimp/models
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/makeworld" "$models/bunny.obj" -o "$work/bunny" > /dev/null
"$build/tools/makeworld" "$models/horse.3ds" --up -x --azimuth -90 -o "$work/horse" > /dev/null
"$build/tools/makeworld" "$textured/Collada/duck.dae" -o "$work/duck" 2> /dev/null > /dev/null
"$build/tools/makeworld" "$textured/glTF/BoxTextured-glTF/BoxTextured.gltf" -o "$work/box" 2> /dev/null > /dev/null
for m in bunny horse; do
  "$build/viewer" -C "$work/$m" --headless --shading flat --frames 1 --screenshot "$here/$m.png" < /dev/null > /dev/null
done
for m in duck box; do
  "$build/viewer" -C "$work/$m" --headless --frames 1 --screenshot "$here/$m.png" < /dev/null > /dev/null
done
for m in bunny duck; do
  "$build/viewer" -C "$work/$m" --headless --shading lit --frames 1 --screenshot "$here/$m-lit.png" \
    < /dev/null > /dev/null
done
"$build/viewer" "$textured/Collada/duck.dae" --headless --turntable 72 --status off --scale 1 \
  --gif "$here/duck-turn.gif" < /dev/null > /dev/null 2> /dev/null
for m in Collada/duck.dae OBJ/spider.obj Collada/teapots.DAE 3DS/fels.3ds; do
  name=$(basename "$m"); name=${name%.*}
  env -i "$build/tools/viewer-thumbnailer" -s 128 "$textured/$m" "$here/thumb-${name,,}.png"
done
echo "wrote $here/bunny.png, $here/horse.png, $here/duck.png, $here/box.png, $here/bunny-lit.png," \
  "$here/duck-lit.png, $here/duck-turn.gif and $here/thumb-*.png"
