#!/usr/bin/env bash
# Thumbnails of every file of a folder of models, as a file manager would ask
# for them one by one: the thumbnailer at size 256 with an empty environment,
# one file at a time, timed with its peak memory (GNU time). Prints a line
# per file (status, seconds, peak KiB, the file, the thumbnailer's message)
# and a summary: how many made a thumbnail, how many were refused and why.
#   bench/thumbnails.sh [BUILD_DIR] [FOLDER]
#     (default: build, and /usr/share/assimp/models of assimp-testmodels)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
folder=${2:-/usr/share/assimp/models}
thumbnailer=$build/tools/viewer-thumbnailer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Pictures, text and other files that are no model of their own are left out.
skip='\.(png|jpe?g|bmp|tga|dds|gif|tif|tiff|pcx|txt|md|mtl|bin|skin|material|xml|shader|pk3|mat|lic|md5anim|cfg|ini|py|sh|ogg|wav|zip)$'
: > "$work/lines"
while IFS= read -r -d '' file; do
  /usr/bin/time -f '%e %M' -o "$work/time" env -i "$thumbnailer" -s 256 "$file" "$work/out.png" \
    2> "$work/err" < /dev/null
  status=$?
  read -r seconds kib < <(tail -n 1 "$work/time")
  message=$(grep -v '^Command \(exited\|terminated\)' "$work/err" | tail -n 1)
  printf '%s\t%s\t%s\t%s\t%s\n' "$status" "$seconds" "$kib" "${file#"$folder"/}" "$message" >> "$work/lines"
  rm -f "$work/out.png"
done < <(find "$folder" -type f -print0 | grep -zviE "$skip" | sort -z)
cat "$work/lines"
awk -F'\t' '
  { n++; t[n] = $2; m[n] = $3 }
  $1 == 0 { ok++; okTime += $2; if ($2 > okMax) okMax = $2; if ($3 > memMax) memMax = $3; okMem += $3 }
  $1 != 0 { bad++; reason = $5; sub(/^viewer-thumbnailer: /, "", reason); sub(/^[^:]*: /, "", reason); why[reason]++ }
  END {
    printf "\n%d files: %d thumbnails, %d refused\n", n, ok, bad
    if (ok) printf "thumbnails: %.3f s mean, %.2f s longest; peak memory %.1f MiB mean, %.1f MiB largest\n",
                   okTime / ok, okMax, okMem / ok / 1024, memMax / 1024
    for (r in why) printf "%5d  %s\n", why[r], r
  }' "$work/lines"
