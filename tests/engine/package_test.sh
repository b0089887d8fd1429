#!/usr/bin/env bash
# The engine as others get it: `cmake --install` into a scratch prefix (then
# moved), the C test program built as C99 against the installed header and
# library only (shared through pkg-config, and static), run on two worlds
# against the viewer's own dumps; the installed library's soname, exports
# and baseline instructions; and examples/ built as a project of its own
# against the installed CMake package, each program run.
# Needs BUILD (the build folder) and SOURCE (the source tree); CFLAGS are
# added to every compile (the sanitizer builds). Run by CTest.
set -uo pipefail
: "${BUILD:?}" "${SOURCE:?}"
source "$SOURCE/tests/support/checks.sh"
read -r -a cflags <<< "${CFLAGS:-}"

cmake --install "$BUILD" --prefix "$work/installed" > "$work/install.txt" 2>&1
check "install status" $?
mv "$work/installed" "$work/prefix"
prefix=$work/prefix
lib=$prefix/lib
[ -d "$lib" ] || lib=$(dirname "$(find "$prefix" -name libviewer-engine.a | head -1)")

# The header alone is valid C99 and C++.
for compiler in "cc -std=c99 -pedantic-errors -x c" "c++ -std=c++11 -pedantic-errors -x c++"; do
  echo '#include <viewer/engine.h>' | $compiler -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -
  check "the header compiles with $compiler" $?
done

# Shared, as pkg-config gives it; static, from the archive.
export PKG_CONFIG_PATH=$lib/pkgconfig
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror "${cflags[@]}" "$SOURCE/tests/engine/api_test.c" \
  $(pkg-config --cflags --libs viewer-engine) -Wl,-rpath,"$lib" -o "$work/api_test_shared"
check "the C test builds on the shared library" $?
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror "${cflags[@]}" "$SOURCE/tests/engine/api_test.c" \
  $(pkg-config --cflags viewer-engine) "$lib/libviewer-engine.a" -lstdc++ -lm -lpthread -o "$work/api_test_static"
check "the C test builds on the static library" $?
# (Outputs are read whole: grep -q could end a pipe early, which pipefail
# would count as a failure.)
grep -q "libviewer-engine.so.1 => $lib/" <<< "$(ldd "$work/api_test_shared")"
check "the shared test runs the installed library" $?

# The builds of the engine this processor runs (x86-64 only).
isas=
flags=" $(grep -m1 '^flags' /proc/cpuinfo 2> /dev/null) "
has() { for f in "$@"; do case $flags in *" $f "*) ;; *) return 1 ;; esac; done; }
if [ "$(uname -m)" = x86_64 ]; then
  isas=sse2
  has avx2 && isas="$isas avx2"
  has avx2 bmi1 bmi2 avx512f avx512bw avx512vl && isas="$isas avx512"
fi

# The golden script, and the viewer's camera moves with Enter after it.
script=$work/script.txt
{
  cat "$SOURCE/tests/golden/script.txt"
  printf '%s\n' "-1 0 0 0 orbit 40 -12" "-1 3 0 0 zoom 16" "-1 0 0 0 pan 25 -10 orbit -5 3" "13 0 0 0" \
    "-1 0 0 0 zoom -8"
} > "$script"

# Two worlds: the test world and the sample (whose objects carry their own
# texture coordinates), each replayed by the viewer with frame dumps.
"$BUILD/tests/make_test_world" "$work/test-world" > /dev/null
check "make_test_world" $?
for world in "$work/test-world" "$BUILD/sample"; do
  name=$(basename "$world")
  "$BUILD/viewer" --headless -C "$world" --script "$script" \
    --dump "$work/dump-$name" < /dev/null > "$work/out-$name.txt" 2> "$work/err-$name.txt"
  check "viewer dump of $name" $?
  "$BUILD/viewer" --headless -C "$world" --script "$script" --shading flat \
    --dump "$work/flat-$name" < /dev/null > /dev/null 2>&1
  check "viewer flat dump of $name" $?
  for linkage in shared static; do
    "$work/api_test_$linkage" "$world" "$script" "$work/dump-$name" \
      "$work/flat-$name" "$work/out-$name.txt" > "$work/api-$linkage.txt" 2>&1
    status=$?
    grep -q '^api_test: ok' "$work/api-$linkage.txt" || cat "$work/api-$linkage.txt"
    check "C test on $name ($linkage)" $status
  done
  # Each build of the engine the shared library chooses from that this
  # processor runs: the same frames.
  for isa in $isas; do
    VIEWER_ENGINE_ISA=$isa "$work/api_test_shared" "$world" "$script" \
      "$work/dump-$name" "$work/flat-$name" "$work/out-$name.txt" > "$work/api-$isa.txt" 2>&1
    status=$?
    grep -q '^api_test: ok' "$work/api-$isa.txt" || cat "$work/api-$isa.txt"
    check "C test on $name ($isa build)" $status
  done
done

# The shared library: soname of the API's major version; it and every build
# of the engine export exactly the header's functions; the library, the
# static archive and the build for any x86-64 use no AVX register, the
# others do.
so=$(readlink -f "$lib/libviewer-engine.so")
grep -q 'SONAME.*\[libviewer-engine\.so\.1\]' <<< "$(readelf -d "$so")"
check "soname libviewer-engine.so.1" $?
declared=$(grep -oE '\bve_[a-z_]+\(' "$prefix/include/viewer/engine.h" | tr -d '(' | sort -u)
modules=$(ls "$lib"/viewer-engine/libviewer-engine-*.so 2> /dev/null)
for library in "$so" $modules; do
  exported=$(nm -D --defined-only "$library" | awk '$2 == "T" {print $3}' | sort -u)
  [ "$exported" = "$declared" ] || diff <(echo "$declared") <(echo "$exported")
  check "$(basename "$library") exports the header's functions and no other" $([ "$exported" = "$declared" ] && echo 0 || echo 1)
done
if [ "$(uname -m)" = x86_64 ]; then
  for library in "$so" "$lib/libviewer-engine.a" "$lib/viewer-engine/libviewer-engine-sse2.so"; do
    wide=$(objdump -d --no-show-raw-insn "$library" | grep -cE '%[yz]mm[0-9]')
    [ "$wide" -eq 0 ] || echo "$(basename "$library"): $wide instructions use AVX registers"
    check "$(basename "$library"): code for any x86-64" "$wide"
  done
  for isa in avx2 avx512; do
    wide=$(objdump -d --no-show-raw-insn "$lib/viewer-engine/libviewer-engine-$isa.so" | grep -cE '%[yz]mm[0-9]')
    check "the $isa build uses its vector registers" $((wide > 0 ? 0 : 1))
  done
fi

# examples/: a C project of its own on the installed package.
cmake -S "$SOURCE/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="${CFLAGS:-}" > "$work/examples.txt" 2>&1 &&
  cmake --build "$work/examples" >> "$work/examples.txt" 2>&1
status=$?
[ $status -eq 0 ] || tail -20 "$work/examples.txt"
check "examples build against the installed package" $status
"$work/examples/frame_png" "$work/test-world" "$work/frame.png"
check "frame_png status" $?
[ "$(head -c 8 "$work/frame.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
  [ "$(od -An -j16 -N8 -tx1 "$work/frame.png" | tr -d ' \n')" = 00000140000000c8 ]
check "frame_png writes a 320x200 PNG" $?
"$work/examples/frame_png" "$work/none" "$work/none.png" 2> "$work/none.txt"
[ $? -eq 1 ] && grep -qx "frame_png: $work/none/world.wdb: cannot open: No such file or directory" "$work/none.txt" &&
  [ ! -e "$work/none.png" ]
check "frame_png reports a missing world" $?
# A C project of its own on the static library: the C++ runtime comes with
# the target.
mkdir -p "$work/static-project"
cat > "$work/static-project/CMakeLists.txt" << EOF
cmake_minimum_required(VERSION 3.16)
project(static_user C)
find_package(ViewerEngine CONFIG REQUIRED)
add_executable(api_test $SOURCE/tests/engine/api_test.c)
target_link_libraries(api_test PRIVATE ViewerEngine::engine_static)
EOF
cmake -S "$work/static-project" -B "$work/static-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${CFLAGS:-}" > "$work/static.txt" 2>&1 && cmake --build "$work/static-build" >> "$work/static.txt" 2>&1 &&
  "$work/static-build/api_test" "$work/test-world" "$script" "$work/dump-test-world" \
    "$work/flat-test-world" "$work/out-test-world.txt" >> "$work/static.txt" 2>&1
status=$?
[ $status -eq 0 ] || tail -20 "$work/static.txt"
check "a C project links ViewerEngine::engine_static and runs the C test" $status
SDL_VIDEODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "$work/examples/window" "$work/test-world" 5
check "the window example runs 5 frames" $?

finish
