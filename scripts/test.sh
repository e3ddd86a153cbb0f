#!/usr/bin/env bash
# Installs what is needed, checks the C++ files' formatting, builds and runs the
# whole test suite: once as a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the concurrency tests (the serve tests among
# them) once more under ThreadSanitizer, then the fuzz targets for a bounded time
# each (GAS_FUZZ_SECONDS, default 60) when clang is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh" --tests

echo "== formatting (clang-format)" >&2
"$root/scripts/check-format.sh"

configure() { # build-dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -DGAS_BUILD_BENCH=OFF "$@" >/dev/null
}
run_suite() { # build-dir, extra cmake args...
  configure "$@"
  cmake --build "$1" -j"$jobs"
}

echo "== build and test (RelWithDebInfo)" >&2
run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build-test" --output-on-failure -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DGAS_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

echo "== the tests that run several threads, under ThreadSanitizer" >&2
configure "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAS_SANITIZE=thread
cmake --build "$root/build-tsan" -j"$jobs" --target gas_module_tests refhost_tests gasrender_tests renderer_tests gasrender gasrender_mpi_tests gasrender_serve_tests
tsan_tests='Concurren|EachThreadStarts|RendersEachImageFormat|MpiRender|GasrenderServe'
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" \
  -R "$tsan_tests"
# A ctest run that matched nothing would hide a renamed test (the serve tests are seven).
test "$(ctest --test-dir "$root/build-tsan" -N -R "$tsan_tests" | grep -c 'Test *#')" -ge 11

if command -v clang++ >/dev/null 2>&1; then
  echo "== the fuzz targets, ${GAS_FUZZ_SECONDS:-60} s each (clang, libFuzzer, ASan+UBSan)" >&2
  CC=clang CXX=clang++ configure "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGAS_BUILD_TESTS=OFF -DGAS_BUILD_FUZZERS=ON -DGAS_SANITIZE=address,undefined
  cmake --build "$root/build-fuzz" -j"$jobs" --target fuzz_scene_loader fuzz_trace_line \
    fuzz_panel_command fuzz_animation
  "$root/scripts/fuzz.sh" "$root/build-fuzz" "${GAS_FUZZ_SECONDS:-60}"
else
  echo "== clang++ not found: the fuzz targets are not run" >&2
fi
