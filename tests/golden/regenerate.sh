#!/usr/bin/env bash
# Rewrites the expected golden frames from the current build. Run only for a
# deliberate, reviewed change of the rendered output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
viewer=${1:-$here/../../build/viewer}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${MAKE_TEST_WORLD:-$here/../../build/tests/make_test_world}" "$work/world"
"$viewer" --headless -C "$work/world" --script "$here/script.txt" --dump "$work/frames" < /dev/null > /dev/null
rm -f "$here"/frame-*.raw.gz
for f in "$work"/frames/frame-*.raw; do gzip -9 -n -c "$f" > "$here/$(basename "$f").gz"; done
ls "$here"
