#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite: once as a normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# concurrency tests once more under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

run_suite() { # build-dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -DGAS_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== build and test (RelWithDebInfo)" >&2
run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build-test" --output-on-failure -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DGAS_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

echo "== concurrency tests under ThreadSanitizer" >&2
run_suite "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAS_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -R Concurren
