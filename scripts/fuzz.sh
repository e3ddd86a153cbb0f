#!/usr/bin/env bash
# Runs the libFuzzer targets of a build made with -DGAS_BUILD_FUZZERS=ON (clang),
# each for SECONDS (default 60), from the seed corpus in fuzz/corpus. New inputs
# go to a scratch corpus, findings to ARTIFACTS (default: the scratch directory).
# Prints each target's executions per second and the edges covered out of those
# instrumented; exits non-zero when a target finds something.
#   scripts/fuzz.sh BUILD-DIR [SECONDS] [ARTIFACTS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: scripts/fuzz.sh BUILD-DIR [SECONDS] [ARTIFACTS]}"
seconds="${2:-60}"
scratch="$(mktemp -d)"
artifacts="${3:-$scratch/artifacts}"
mkdir -p "$artifacts"
trap 'rm -rf "$scratch"' EXIT

status=0
run() { # target, seed corpus, extra libFuzzer options...
  local target="$1" seeds="$2"; shift 2
  mkdir -p "$scratch/$target"
  echo "-- $target for ${seconds} s" >&2
  # A deep document needs about 130 bytes; 64 KiB leaves room for whole scenes.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/bin/$target" "$scratch/$target" "$seeds" -max_total_time="$seconds" \
       -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/$target-" "$@" >"$scratch/$target.log" 2>&1; then
    :
  else
    status=1
    tail -n 60 "$scratch/$target.log" >&2
  fi
  local edges runs seconds_used covered
  edges="$(grep -o '([0-9]* inline 8-bit counters)' "$scratch/$target.log" | head -n1 | grep -o '[0-9]*' | head -n1)"
  covered="$(grep -E '^#[0-9]+' "$scratch/$target.log" | tail -n1 | grep -o 'cov: [0-9]*' | tr -dc '0-9')"
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/$target.log" | tr -dc '0-9')"
  seconds_used="$(grep -o 'Done [0-9]* runs in [0-9]* second' "$scratch/$target.log" | awk '{print $5}')"
  echo "   $target: ${runs:-?} runs in ${seconds_used:-?} s ($(( ${runs:-0} / (${seconds_used:-1} > 0 ? ${seconds_used:-1} : 1) )) exec/s), cov ${covered:-?} of ${edges:-?} edges" >&2
}

run fuzz_scene_loader "$root/fuzz/corpus/scene" -dict="$root/fuzz/scene.dict" -max_len=65536
run fuzz_trace_line "$root/fuzz/corpus/trace-line" -max_len=4096
run fuzz_panel_command "$root/fuzz/corpus/panel-command" -dict="$root/fuzz/panel.dict" -max_len=4096
run fuzz_animation "$root/fuzz/corpus/animation" -dict="$root/fuzz/animation.dict" -max_len=16384
exit "$status"
