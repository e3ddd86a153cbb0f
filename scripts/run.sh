#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: gasrender renders the
# built-in default scene to render.png (or runs with the arguments given, e.g.
# `./scripts/run.sh render examples/clouds.json -o clouds.exr`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DGAS_BUILD_TESTS=OFF -DGAS_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target gasrender
if (($#)); then
  exec "$root/build/bin/gasrender" "$@"
fi
exec "$root/build/bin/gasrender" render -o render.png
