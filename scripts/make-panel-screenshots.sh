#!/usr/bin/env bash
# Screenshots of `gasrender serve`'s page for the README (docs/panel-*.png), taken
# by headless Chromium through the browser test's pinned driver (puppeteer-core,
# tests/tools/browser/package-lock.json), on the browser test's scene and on
# examples/campfire.json.
# Usage: scripts/make-panel-screenshots.sh BUILD/bin/gasrender [OUTDIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
gasrender="$(realpath "$1")"
outdir="$(realpath "${2:-$root/docs}")"
chromium="${GAS_CHROMIUM:-$(command -v chromium)}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
browser="$root/tests/tools/browser"
cp "$browser/package.json" "$browser/package-lock.json" "$browser/panel-screenshots.mjs" \
   "$browser/scene.json" "$root/examples/campfire.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
(cd "$work" && node panel-screenshots.mjs "$gasrender" "$chromium" scene.json campfire.json "$outdir")
ls -l "$outdir"/panel-*.png
