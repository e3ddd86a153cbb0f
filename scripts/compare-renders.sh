#!/usr/bin/env bash
# Renders the default scene, every example and a few scenes at fQuality 1 as
# 32-bit float EXR with the given gasrender, and, given a second directory of
# earlier renders, compares them byte for byte. Speed work must leave every
# image identical.
#   scripts/compare-renders.sh GASRENDER OUTDIR [EARLIERDIR]
set -euo pipefail
gasrender=$(realpath "$1")
out=$2
earlier=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gasrender" render -o "$out/default.exr" --width 320 --height 180 --quiet
for scene in "$root"/examples/*.json; do
  name=$(basename "$scene" .json)
  "$gasrender" render "$scene" -o "$out/$name.exr" --width 240 --height 135 --quiet
done
# The light grid and the march at fQuality 1 (mesh paths made absolute).
for name in clouds smog-bank cloud-shadows rimratio-in-smog bottle-smoke tornado; do
  jq --arg dir "$root/examples" '
      (.objects[]? | select(.params != null) | select(.class != "RimRatio") | .params.fQuality) = 1
      | (.meshes[]? | select(.file != null) | .file) |= ($dir + "/" + .)' \
    "$root/examples/$name.json" > "$work/$name-q1.json"
  "$gasrender" render "$work/$name-q1.json" -o "$out/$name-q1.exr" --width 160 --height 90 --quiet
done

if [[ -n "$earlier" ]]; then
  status=0
  for image in "$earlier"/*.exr; do
    name=$(basename "$image")
    if ! cmp -s "$image" "$out/$name"; then
      echo "DIFFERS: $name"
      status=1
    fi
  done
  [[ $status == 0 ]] && echo "all $(ls "$earlier"/*.exr | wc -l) images identical"
  exit $status
fi
