#!/usr/bin/env bash
# Whole-process CPU per march sample, side by side: gasrender rendering one Smog
# that fills a 512 × 512 orthographic view (opaque background, one thread, the
# defaults: 20 steps across the cube plus the jittered first sample) against the
# naive one-thread stb march process (bench/naive_stb_march) taking 21 samples on
# each of the same 512 × 512 parallel rays. The two run in alternation RUNS times
# (default 7), so that a busy machine slows both alike; each run's CPU seconds
# (user + system, to the millisecond) and the ratios of the medians and of the
# least times, gasrender / naive, are printed (the least is the run the machine
# disturbed least).
# Both write their floats uncompressed (gasrender a PFM, the peer raw), so that
# neither pays for compression the other does not do.
#   scripts/smog-vs-naive.sh GASRENDER NAIVE_STB_MARCH [RUNS]
set -euo pipefail
gasrender=$(realpath "$1")
naive=$(realpath "$2")
runs=${3:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/smog.json" <<'JSON'
{
  "image": { "width": 512, "height": 512, "background": [0.2, 0.22, 0.25, 1.0] },
  "camera": { "type": "orthographic", "height": 8.0, "position": [0, -20, 0],
              "target": [0, 0, 0], "up": [0, 0, 1] },
  "objects": [ { "name": "smog", "class": "Smog" } ]
}
JSON

cpu() { # command... → CPU seconds of the process, user + system, to the millisecond
  local TIMEFORMAT='%3U %3S'
  { time "$@" > /dev/null 2>&1; } 2> "$work/time"
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}

ours=() peer=()
for ((i = 0; i < runs; ++i)); do
  ours+=("$(cpu "$gasrender" render "$work/smog.json" -o "$work/smog.pfm" --threads 1 --quiet)")
  peer+=("$(cpu "$naive" 512 512 21 "$work/naive.raw")")
  echo "run $((i + 1)): gasrender ${ours[-1]} s, naive ${peer[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { printf '%s\n' "$@" | sort -g | head -1; }
mo=$(median "${ours[@]}")
mp=$(median "${peer[@]}")
lo=$(least "${ours[@]}")
lp=$(least "${peer[@]}")
awk -v o="$mo" -v p="$mp" 'BEGIN { printf "median CPU: gasrender %.3f s, naive %.3f s, ratio %.3f\n", o, p, o / p }'
awk -v o="$lo" -v p="$lp" 'BEGIN { printf "least CPU: gasrender %.3f s, naive %.3f s, ratio %.3f\n", o, p, o / p }'
