#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: gasrender renders the
# built-in default scene to render.png (or runs with the arguments given, e.g.
# `./scripts/run.sh render examples/clouds.json -o clouds.exr`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# stdout carries only gasrender's results (`./scripts/run.sh params Clouds > p.json`):
# everything the setup and the build print goes to stderr.
"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DGAS_BUILD_TESTS=OFF -DGAS_BUILD_BENCH=OFF >&2
cmake --build "$root/build" -j"$(nproc)" --target gasrender >&2
if (($#)); then
  exec "$root/build/bin/gasrender" "$@"
fi
exec "$root/build/bin/gasrender" render -o render.png
