#!/usr/bin/env bash
# The install: `cmake --install` into a scratch prefix puts the programs, the
# sample world and the man page in place; the installed viewer finds its
# sample world from its own path after the prefix is moved, and so does the
# viewer of the build tree. Needs BUILD (the build folder); run by CTest.
set -uo pipefail
: "${BUILD:?}"
source "$(dirname "$0")/support/checks.sh"

# The build tree's viewer runs its sample world from any folder; --sample and
# -C together are a usage error.
(cd "$work" && "$BUILD/viewer" --sample --headless < /dev/null > "$work/out.txt" 2> "$work/err.txt")
check "build tree --sample status" $?
grep -qx 'Number of objects = 14' "$work/out.txt"
check "build tree --sample loads the sample world" $?
"$BUILD/viewer" --sample -C "$work" --headless < /dev/null > /dev/null 2>&1
check "--sample with -C is a usage error" $(($? == 2 ? 0 : 1))

cmake --install "$BUILD" --prefix "$work/first" > "$work/install.txt" 2>&1
check "install status" $?
# Moved after the install: nothing may depend on the prefix it was given.
mv "$work/first" "$work/moved"
prefix="$work/moved"

for program in viewer makeworld mesh2zaf img2bitmap make_sample; do
  [ -x "$prefix/bin/$program" ]
  check "bin/$program installed" $?
done
man=$prefix/share/man/man1/viewer.1
[ -f "$man" ]
check "man page installed" $?
# The man page describes every option the viewer's help lists.
undocumented=$("$prefix/bin/viewer" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u |
  while read -r option; do grep -qF -- "${option//-/\\-}" "$man" || echo "$option"; done)
[ -z "$undocumented" ] || echo "not in the man page: $undocumented"
check "man page lists every option" $([ -z "$undocumented" ] && echo 0 || echo 1)
# Each tool's man page too.
for program in makeworld mesh2zaf img2bitmap make_sample; do
  man=$prefix/share/man/man1/$program.1
  [ -f "$man" ]
  check "$program man page installed" $?
  undocumented=$("$prefix/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u |
    while read -r option; do grep -qF -- "${option//-/\\-}" "$man" || echo "$option"; done)
  [ -z "$undocumented" ] || echo "not in the $program man page: $undocumented"
  check "$program man page lists every option" $([ -z "$undocumented" ] && echo 0 || echo 1)
done

# The installed sample world is exactly what the generator writes.
"$prefix/bin/make_sample" "$work/fresh"
check "make_sample status" $?
diff -r "$work/fresh" "$prefix/share/viewer/sample" > /dev/null
check "installed sample world is the generator's output" $?

(cd / && "$prefix/bin/viewer" --sample --headless --frames 3 --screenshot "$work/shot.png" \
   < /dev/null > "$work/out.txt" 2> "$work/err.txt")
check "installed --sample status" $?
grep -qx 'Number of objects = 14' "$work/out.txt" && [ ! -s "$work/err.txt" ]
check "installed --sample loads the sample world" $?

# The installed makeworld runs the installed img2bitmap beside it.
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n' > "$work/tetra.obj"
(cd "$work" && "$prefix/bin/makeworld" tetra.obj --image shot.png -o made > /dev/null 2> "$work/err.txt")
check "installed makeworld with a picture" $?
(cd / && "$prefix/bin/viewer" -C "$work/made" --headless < /dev/null > /dev/null 2>&1)
check "installed viewer runs the made world" $?

# The installed viewer opens a model with the installed makeworld beside it.
mkdir "$work/tmp"
(cd "$work" && TMPDIR="$work/tmp" "$prefix/bin/viewer" --headless tetra.obj < /dev/null > "$work/out.txt" 2> "$work/err.txt")
check "installed viewer opens a model" $?
grep -qx 'Object model.zaf has 4 verties and 4 polygons' "$work/out.txt" && [ -z "$(ls "$work/tmp")" ]
check "installed viewer runs the model's world and removes it" $?

# Without an installed or built sample world the error says where it looked.
mkdir "$work/alone"
cp "$prefix/bin/viewer" "$work/alone/"
"$work/alone/viewer" --sample --headless < /dev/null > /dev/null 2> "$work/err.txt"
check "no sample world status" $(($? == 1 ? 0 : 1))
grep -q "^viewer: --sample: no sample world in $work/alone/" "$work/err.txt"
check "no sample world message" $?

finish
