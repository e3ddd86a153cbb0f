#!/usr/bin/env bash
# Renders the pictures of docs/light/: what colour and light do in the gas. A
# red and a blue sun of the same luminance against a white one; the alpha column
# of fColorGradient at 0 and at 1; fShadingDensityInfluence at 0 and at 1.
#   scripts/make-light-pictures.sh GASRENDER
set -euo pipefail
gasrender=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/light"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# picture NAME SUN_COLOUR EXTRA_PARAMS
picture() {
  cat > "$work/scene.json" <<SCENE
{"image": {"width": 240, "height": 135, "background": [0.35, 0.5, 0.75, 1]},
 "camera": {"position": [0, -11, 0.5], "target": [0, 0, 0], "fov": 40},
 "lights": [{"name": "sun", "type": "distant", "direction": [-0.6, 0.5, -0.6], "color": $2}],
 "objects": [{"name": "cloud", "look": "cumulus", "params": {"fSeed": 100 $3}}]}
SCENE
  "$gasrender" render "$work/scene.json" -o "$out/$1.png" --quiet
}
# Luminance 0.1 R + 0.6 G + 0.3 B: white 1; the red and the blue sun about 0.5.
picture white-sun '[1, 1, 1]' ''
picture red-sun '[1, 0.4, 0.5]' ''
picture blue-sun '[0.2, 0.3, 1.0]' ''
picture gradient-alpha-0 '[1, 1, 1]' ', "fColorGradient": [[0, 1, 0.8, 0.6, 0], [1, 1, 1, 1, 0]]'
picture gradient-alpha-1 '[1, 1, 1]' ', "fColorGradient": [[0, 1, 0.8, 0.6, 1], [1, 1, 1, 1, 1]]'
picture influence-0 '[1, 1, 1]' ', "fShadingDensityInfluence": 0'
picture influence-1 '[1, 1, 1]' ', "fShadingDensityInfluence": 1'
echo "wrote $(ls "$out"/*.png | wc -l) pictures to $out"
