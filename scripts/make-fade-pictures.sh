#!/usr/bin/env bash
# Renders one small picture per ramp-off flag name into docs/fades/: a thin slab
# of even gas through the centre of a unit cube with only that mode on, so the
# picture shows where the mode keeps and removes gas, with every factor pair at
# [0, 0.5]. The slab is seen along y
# (x right, z up); the modes about or towards y are seen from above (x right,
# y up).
#   scripts/make-fade-pictures.sh GASRENDER
set -euo pipefail
gasrender=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/fades"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pairs="[$(printf '[0, 0.5], %.0s' {1..15})[0, 0.5]]"
"$gasrender" params --flags | awk 'NF > 3 && $3 == "pair" { print $1 }' | while read -r name; do
  if [[ $name == *-y* || $name == *y+ || $name == *y- ]]; then
    camera='"position": [0, 0, 20], "up": [0, 1, 0]'; slab='[1, 1, 0.02]'
  else
    camera='"position": [0, -20, 0], "up": [0, 0, 1]'; slab='[1, 0.02, 1]'
  fi
  cat > "$work/scene.json" <<SCENE
{"image": {"width": 96, "height": 96, "background": [0.05, 0.06, 0.1, 1]},
 "camera": {"type": "orthographic", $camera, "target": [0, 0, 0], "height": 2.3},
 "objects": [{"name": "slab", "class": "Smog", "scale": $slab,
   "params": {"fSize": 1, "fDensityRampFlags": ["$name"], "fNoiseScale": 100000, "fDetail": 0,
              "fDensityRampFactors": $pairs,
              "fDensity": 1, "fColorGradient": [[0, 1, 1, 1, 0], [1, 1, 1, 1, 0]]}}]}
SCENE
  "$gasrender" render "$work/scene.json" -o "$out/$name.png" --quiet --threads 1
done
echo "wrote $(ls "$out"/*.png | wc -l) pictures to $out"
