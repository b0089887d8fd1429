#!/usr/bin/env bash
# The viewer's speed figures in one run, printed as Markdown:
#   1. viewer / baseline frame rate on the baseline's cube world (and on a
#      sphere), in interleaved rounds on one core, median of the paired ratios;
#   2. the lattice table: triangles, front-facing polygons, frames a second,
#      nanoseconds per triangle and peak memory, one thread on one core;
#   3. thread scaling on the 200k and 1M lattices, and the automatic thread choice
#      against one thread on the sample world and the baseline's cube world,
#      when the viewer has --threads.
# Usage: bench/run.sh [BASELINE_DIR] [--rounds N] [--repeat N]
#   BASELINE_DIR holds ref.cpp, cubes_world/ and spin2000.txt (default:
#   ../shared/perf beside the project, when present); without one the ratio
#   is left out. --rounds: interleaved rounds of the ratio (7); --repeat:
#   runs per table row, the median kept (3).
# Builds the default preset first. Compare figures of one run only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
baseline="" rounds=7 repeat=3
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) baseline=$(realpath "$1"); shift ;;
  esac
done
if [ -z "$baseline" ] && [ -d "$root/../shared/perf" ]; then baseline=$(realpath "$root/../shared/perf"); fi

cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j6 --target viewer sample_world make_bench_world front_facing fill_bench >/dev/null
viewer=$root/build/viewer make_world=$root/build/tools/make_bench_world counter=$root/build/bench/front_facing
fill_bench=$root/build/bench/fill_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPUs this process may use; one-core runs take the last of them.
read -r -a cpus <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
core=${cpus[-1]}
threads=no
"$viewer" --help 2>&1 | grep -q -- '--threads' && threads=yes
one_thread=()
[ $threads = yes ] && one_thread=(--threads 1)

fps_of() { sed -n 's/^benchmark: .* s, \([0-9.]*\) fps$/\1/p'; }
median() { python3 -c 'import statistics, sys; print(statistics.median(map(float, sys.argv[1:])))' "$@"; }
calc() { python3 -c "print($1)"; }

# Runs the viewer headless in folder $1 with script $2 on the CPUs $3 plus
# any further options; prints its frame rate, leaves peak memory (KiB) in
# $work/rss.
run_viewer() {
  local dir=$1 script=$2 cpu=$3
  shift 3
  (cd "$dir" && /usr/bin/time -f %M -o "$work/rss" taskset -c "$cpu" "$viewer" --headless --script "$script" \
    --benchmark "$@" </dev/null | fps_of)
}

echo "## Speed figures"
echo
echo "$(date -u +%Y-%m-%d), $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs usable" \
  "($(lscpu | sed -n 's/^CPU(s): *//p') online); one-core runs on CPU $core."
echo

# --- 1. Ratio to the baseline ---------------------------------------------
"$make_world" "$work/sphere" --sphere >/dev/null
if [ -n "$baseline" ] && [ -f "$baseline/ref.cpp" ] && [ -d "$baseline/cubes_world" ]; then
  g++ -O2 -o "$work/ref" "$baseline/ref.cpp"
  cubes=() spheres=()
  for _ in $(seq "$rounds"); do
    v=$(run_viewer "$baseline/cubes_world" spin2000.txt "$core")
    r=$(taskset -c "$core" "$work/ref" | sed -n 's/.* fps=\([0-9.]*\).*/\1/p')
    cubes+=("$(calc "$v / $r")")
    v=$(run_viewer "$work/sphere" spin.txt "$core")
    r=$(taskset -c "$core" "$work/ref" -sphere | sed -n 's/.* fps=\([0-9.]*\).*/\1/p')
    spheres+=("$(calc "$v / $r")")
  done
  echo "Viewer / baseline frame rate, one core, median of $rounds interleaved rounds:"
  echo
  echo "| world | ratio |"
  echo "|---|---|"
  printf '| cubes_world (2,160 triangles) | %.2f |\n' "$(median "${cubes[@]}")"
  printf '| sphere (1,920 triangles; a similar sphere, not the same frames) | %.2f |\n' "$(median "${spheres[@]}")"
  echo
else
  echo "No baseline folder (ref.cpp, cubes_world/): the viewer / baseline ratio is left out."
  echo
fi

# --- 2. Lattice table -----------------------------------------------------
# Larger worlds replay fewer frames of the same 2,000-pose sweep, so each
# run takes seconds, not minutes.
frames_for() { calc "min(2000, max(100, round(2e7 / $1)))"; }
echo "Cube lattices (14 objects), one thread on one core, median of $repeat runs:"
echo
echo "| world | triangles | front-facing | frames | fps | ns per triangle | ns per front-facing | peak memory |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
row() {
  local name=$1 label=$2 tris frames counted v rates=() rss
  tris=$(sed -n 's/^triangles=//p' "$work/$name.tris")
  frames=$(frames_for "$tris")
  "$make_world" "$work/$name" "${@:3}" --spin-frames "$frames" >/dev/null
  counted=$("$counter" "$work/$name" "$work/$name/spin.txt" | sed -n 's/^front-facing: mean \([0-9]*\).*/\1/p')
  for _ in $(seq "$repeat"); do
    rates+=("$(run_viewer "$work/$name" spin.txt "$core" "${one_thread[@]}")")
  done
  v=$(median "${rates[@]}")
  rss=$(cat "$work/rss")
  printf '| %s | %d | %d | %d | %.1f | %.0f | %.0f | %.1f MiB (%.0f bytes a triangle) |\n' "$label" "$tris" \
    "$counted" "$frames" "$v" "$(calc "1e9 / ($v * $tris)")" "$(calc "1e9 / ($v * $counted)")" \
    "$(calc "$rss / 1024")" "$(calc "$rss * 1024 / $tris")"
}
for size in "6 6 5" "10 10 8" "17 17 14" "21 21 19" "26 26 25" "35 35 34" "44 44 43"; do
  read -r nx ny nz <<<"$size"
  "$make_world" "$work/l$nx" --lattice $size --spin-frames 1 >"$work/l$nx.tris"
  row "l$nx" "${nx}x${ny}x${nz} cubes" --lattice $size
done
for mesh in sphere figure; do
  "$make_world" "$work/$mesh" --$mesh >"$work/$mesh.tris"
  row "$mesh" "$mesh" --$mesh
done
echo
# The 6x6x5 lattice's fill beside its floor: the same spans written with one
# texel fetch each and no geometry (bench/bench_fill.cpp), on recorded frames.
fill_medians=$(taskset -c "$core" "$fill_bench" "$work/l6" --benchmark_filter='BM_Fill' \
  --benchmark_repetitions="$repeat" --benchmark_report_aggregates_only=true 2>/dev/null |
  sed -n 's/^BM_\([A-Za-z]*\)\(_median\)\{0,1\} *\([0-9.]*\) ns.*spans=\([0-9.k]*\).*/\1 \3 \4/p')
read -r _ floor_ns spans <<<"$(grep '^FillFloor ' <<<"$fill_medians")"
read -r _ fill_ns _ <<<"$(grep '^Fill ' <<<"$fill_medians")"
printf '6x6x5 lattice, fill beside its floor (%s spans a frame), median of %d runs: fill %.1f us a frame, floor loop %.1f us (%.2fx).\n' \
  "$spans" "$repeat" "$(calc "$fill_ns / 1000")" "$(calc "$floor_ns / 1000")" "$(calc "$fill_ns / $floor_ns")"
echo

# --- 3. Thread scaling ----------------------------------------------------
if [ $threads = yes ]; then
  set8=$(IFS=,; echo "${cpus[*]:0:8}")
  for pair in "l26 26x26x25" "l44 44x44x43"; do
    read -r lattice label <<<"$pair"
    echo "Threads on the $label lattice ($(sed -n 's/^triangles=//p' "$work/$lattice.tris")" \
      "triangles), on CPUs $set8, median of $repeat runs:"
    [ ${#cpus[@]} -lt 8 ] && echo "(only ${#cpus[@]} CPUs usable: the larger counts are capped at them)"
    echo
    echo "| threads | fps | speed-up |"
    echo "|---:|---:|---:|"
    base=""
    for n in 1 2 4 8; do
      rates=()
      for _ in $(seq "$repeat"); do rates+=("$(run_viewer "$work/$lattice" spin.txt "$set8" --threads "$n")"); done
      v=$(median "${rates[@]}")
      [ -z "$base" ] && base=$v
      printf '| %d | %.1f | %.2fx |\n' "$n" "$v" "$(calc "$v / $base")"
    done
    echo
  done
  echo "Load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  # The automatic choice on small worlds, on every usable CPU: interleaved
  # rounds, median of the paired ratios.
  all=$(IFS=,; echo "${cpus[*]}")
  echo "Automatic thread choice against --threads 1 on CPUs $all, median of $rounds interleaved rounds:"
  echo
  echo "| world | automatic choice | automatic / one thread |"
  echo "|---|---:|---:|"
  "$make_world" "$work/spin-sample" --lattice 1 1 1 --spin-frames 2000 >/dev/null
  cp "$work/spin-sample/spin.txt" "$work/sample-spin.txt"
  auto_row() {
    local label=$1 dir=$2 script=$3 ratios=() a o chosen
    chosen=$(cd "$dir" && taskset -c "$all" "$viewer" --headless --frames 1 --benchmark </dev/null |
      sed -n 's/^frame threads: //p')
    for _ in $(seq "$rounds"); do
      a=$(run_viewer "$dir" "$script" "$all")
      o=$(run_viewer "$dir" "$script" "$all" --threads 1)
      ratios+=("$(calc "$a / $o")")
    done
    printf '| %s | %s | %.2f |\n' "$label" "$chosen" "$(median "${ratios[@]}")"
  }
  auto_row "sample world" "$root/build/sample" "$work/sample-spin.txt"
  if [ -n "$baseline" ] && [ -d "$baseline/cubes_world" ]; then
    auto_row "cubes_world" "$baseline/cubes_world" spin2000.txt
  fi
else
  echo "The viewer has no --threads option (see viewer --help): thread scaling left out."
fi
