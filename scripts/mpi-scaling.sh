#!/usr/bin/env bash
# Wall times of `gasrender render --mpi` at 1 and 2 ranks on this machine against
# the plain command: a 24-frame sequence (examples/anim-rising-smoke.json) and a
# 1920x1080 still (examples/cumulus-sky.json). Each run is repeated and the best
# time kept (other work on the machine only ever adds time); the outputs of every
# run are compared with the plain render's, byte for byte.
#   scripts/mpi-scaling.sh [BUILD_DIR] [REPEATS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
repeats="${2:-3}"
gasrender="$build/bin/gasrender"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Open MPI refuses to start as root unless told.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

best() { # label, command...: the best wall time of REPEATS runs, in seconds
  local label="$1" best="" start end t
  shift
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$EPOCHREALTIME
    (cd "$work/out" && "$@" > /dev/null)
    end=$EPOCHREALTIME
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%-44s %8s s\n' "$label" "$best"
}
same() { # the outputs of the last run against those kept in $work/plain
  for f in "$work/plain"/*; do cmp -s "$f" "$work/out/$(basename "$f")" || { echo "DIFFERS: $f" >&2; exit 1; }; done
}
keep() { rm -rf "$work/plain" && cp -r "$work/out" "$work/plain"; }

sequence=("$root/examples/anim-rising-smoke.json" -o "frame_####.png" --frames 1-24 -q)
still=("$root/examples/cumulus-sky.json" --width 1920 --height 1080 -o still.png -q)

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
best "mpirun -n 2 true (launch cost alone)" mpirun -n 2 --oversubscribe true
best "sequence 24 frames, plain" "$gasrender" render "${sequence[@]}"; keep
best "sequence 24 frames, mpirun -n 1 --mpi" mpirun -n 1 "$gasrender" render "${sequence[@]}" --mpi; same
best "sequence 24 frames, mpirun -n 2 --mpi" mpirun -n 2 --oversubscribe "$gasrender" render "${sequence[@]}" --mpi; same
best "still 1920x1080, plain" "$gasrender" render "${still[@]}"; keep
best "still 1920x1080, mpirun -n 1 --mpi" mpirun -n 1 "$gasrender" render "${still[@]}" --mpi; same
best "still 1920x1080, mpirun -n 2 --mpi" mpirun -n 2 --oversubscribe "$gasrender" render "${still[@]}" --mpi; same
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
