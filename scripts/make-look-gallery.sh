#!/usr/bin/env bash
# Renders every look at 640x360 on one thread into docs/gallery/looks/NAME.png
# and prints the README's gallery rows with each render's time. Fire is shown
# at night, the rest under a low sun over a dark ground.
#   scripts/make-look-gallery.sh GASRENDER
set -euo pipefail
gasrender=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/gallery/looks"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gasrender" looks | while read -r name class description; do
  case $class in
    Fire) background='[0.02, 0.02, 0.04, 1]'; light='[0.3, 0.35, 0.5]' ;;
    *) background='[0.35, 0.5, 0.75, 1]'; light='[1, 0.95, 0.85]' ;;
  esac
  scale=1
  case $name in
    stratus|fog-bank|dust) scale='[3, 2, 2]' ;;
  esac
  cat > "$work/scene.json" <<SCENE
{"image": {"width": 640, "height": 360, "background": $background},
 "camera": {"position": [0, -11, 0.5], "target": [0, 0, 0], "fov": 40},
 "lights": [{"name": "sun", "type": "distant", "direction": [-0.5, 0.4, -0.6], "color": $light}],
 "objects": [{"name": "$name", "look": "$name", "scale": $scale}]}
SCENE
  start=$(date +%s.%N)
  "$gasrender" render "$work/scene.json" -o "$out/$name.png" --threads 1 --quiet
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  printf '| ![%s](docs/gallery/looks/%s.png) | `%s` | %s | %.1f s |\n' \
    "$name" "$name" "$name" "$description" "$seconds"
done
