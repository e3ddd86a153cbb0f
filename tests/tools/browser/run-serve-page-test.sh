#!/usr/bin/env bash
# The serve page in a real browser, for ctest: installs the pinned driver
# (puppeteer-core, package-lock.json) into WORKDIR and runs serve-page.mjs with
# Debian's chromium. Exits 77 (ctest: skipped) with the reason when chromium,
# node or the driver cannot be had.
# Usage: run-serve-page-test.sh GASRENDER WORKDIR
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
gasrender="$1"
workdir="$2"
skip() { echo "SKIP: $*" >&2; exit 77; }

chromium="${GAS_CHROMIUM:-$(command -v chromium || true)}"
[ -n "$chromium" ] || skip "chromium is not installed (apt-get install chromium)"
command -v node >/dev/null || skip "node is not installed"
command -v npm >/dev/null || skip "npm is not installed"
mkdir -p "$workdir" || exit 1
cp "$here/package.json" "$here/package-lock.json" "$here/serve-page.mjs" "$here/scene.json" "$workdir/"
if ! cmp -s "$here/package-lock.json" "$workdir/node_modules/.package-lock.json.installed" 2>/dev/null; then
  (cd "$workdir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >npm.log 2>&1) ||
    skip "npm ci could not install puppeteer-core (see $workdir/npm.log)"
  cp "$here/package-lock.json" "$workdir/node_modules/.package-lock.json.installed"
fi
cd "$workdir" && exec node serve-page.mjs "$gasrender" "$chromium"
