#!/usr/bin/env bash
# Bounded fuzzing of the world and object file parsers under ASan and UBSan.
#
# Builds the fuzz preset (clang), then runs each harness for FUZZ_SECONDS
# (default 60) over a scratch copy of its committed seed corpus. Any crash,
# leak, timeout or sanitizer report fails the script and leaves the input
# that caused it in the artifact folder, to be committed to the seed corpus
# as a regression input once the loader is fixed. Prints the executions per
# second and the corpus size each harness reached.
#
# FUZZ_BUILD_DIR overrides the preset's build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
artifacts=${FUZZ_ARTIFACTS:-$build/fuzz-artifacts}

cmake --preset fuzz -B "$build"
# The whole preset, tests included, so that a clang-only break shows here.
cmake --build "$build" -j8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
status=0
for name in world object; do
  corpus="$work/$name"
  cp -r "fuzz/corpus/$name" "$corpus"
  dict=()
  if [ -f "fuzz/$name.dict" ]; then dict=(-dict="fuzz/$name.dict"); fi
  log="$work/$name.log"
  echo "fuzz_$name: ${seconds} s from $(ls "$corpus" | wc -l) seeds"
  if ! "$build/fuzz/fuzz_$name" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" > "$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$name: FINDING (inputs in $artifacts)"
    status=1
    continue
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz_$name: no finding; $execs runs, $rate exec/s, corpus $(ls "$corpus" | wc -l) inputs"
done
exit $status
