#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: gasrender on the
# built-in default scene (or on the arguments given, e.g. `render scene.json -o out.exr`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DGAS_BUILD_TESTS=OFF -DGAS_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target gasrender
if (($#)); then
  exec "$root/build/bin/gasrender" "$@"
fi
exec "$root/build/bin/gasrender" info
