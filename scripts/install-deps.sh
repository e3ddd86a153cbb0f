#!/usr/bin/env bash
# Installs the Debian packages that are missing: what building and running
# gasrender needs, and with --tests also what only the test suite uses (the
# test framework, benchmarks, fuzzers, MPI, the browser test, Blender).
#   scripts/install-deps.sh           # scripts/run.sh
#   scripts/install-deps.sh --tests   # scripts/test.sh
set -euo pipefail

packages=(cmake g++ make pkg-config nlohmann-json3-dev
          libcli11-dev libpng-dev libopenexr-dev libembree-dev libtinyobjloader-dev binutils
          libopenvdb-dev libboost-dev # gasrender bake and blender (OpenVDB)
          libcpp-httplib-dev) # gasrender serve's HTTP server
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev
               libstb-dev # stb_perlin: the peer of the noise and march benchmarks
               clang libclang-rt-dev # clang and its libFuzzer runtime: the fuzz stage
               python3-jsonschema # the scene schema is checked with a standard validator
               openmpi-bin libopenmpi-dev # gasrender render --mpi and its tests under mpirun
               time # /usr/bin/time in scripts/mpi-scaling.sh
               chromium nodejs # the serve page's browser test (headless Chromium driven from node)
               clang-format # the formatting check of scripts/test.sh
               pybind11-dev python3-dev python3-numpy python3-pytest # the Python module and its tests
               blender) # gasrender blender's tests (Blender headless with Cycles)
case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >&2
fi
