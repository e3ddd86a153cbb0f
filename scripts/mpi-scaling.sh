#!/usr/bin/env bash
# Wall times of `gasrender render --mpi` at 1 and 2 ranks on this machine against
# the plain command: a 24-frame sequence (examples/anim-rising-smoke.json) and a
# 1920x1080 still (examples/cumulus-sky.json). Each run is repeated and the best
# time kept (other work on the machine only ever adds time), with its CPU time
# (user + system, all processes: the cost of the job); the outputs of every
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

best() { # label, command...: the run of REPEATS with the best wall time: wall and CPU seconds
  local label="$1" best="" cpu="" t c
  shift
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    # The ranks are mpirun's children, so their CPU time is counted in its own.
    (cd "$work/out" && /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" > /dev/null)
    t=$(awk '{ printf "%.2f", $1 }' "$work/time")
    c=$(awk '{ printf "%.2f", $2 + $3 }' "$work/time")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; cpu=$c; fi
  done
  printf '%-52s %7s s wall %7s s CPU\n' "$label" "$best" "$cpu"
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
best "sequence 24 frames, mpirun -n 1 --bind-to none --mpi" mpirun -n 1 --bind-to none "$gasrender" render "${sequence[@]}" --mpi; same
best "sequence 24 frames, mpirun -n 2 --bind-to none --mpi" mpirun -n 2 --bind-to none "$gasrender" render "${sequence[@]}" --mpi; same
best "still 1920x1080, plain" "$gasrender" render "${still[@]}"; keep
best "still 1920x1080, mpirun -n 1 --bind-to none --mpi" mpirun -n 1 --bind-to none "$gasrender" render "${still[@]}" --mpi; same
best "still 1920x1080, mpirun -n 2 --bind-to none --mpi" mpirun -n 2 --bind-to none "$gasrender" render "${still[@]}" --mpi; same
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
