#!/usr/bin/env bash
# Times the program with hyperfine: the help text, a settings export without
# audio, and a file of noise (10 s by default) through the default preset.
# Give a second program to compare two builds run for run.
#   bench/cli_hyperfine.sh [program] [other program] [seconds]
# RUNS=<n> sets the number of runs (default 15), RATE=<Hz> the rate (44100).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/src/kalvora}
other=${2:-}
seconds=${3:-10}
runs=${RUNS:-15}
rate=${RATE:-44100}
command -v hyperfine > /dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Seconds may be a fraction (0.1); whole stereo frames of 4 bytes.
frames=$(awk -v s="$seconds" -v r="$rate" 'BEGIN { printf "%d", s * r }')
[ "$frames" -gt 0 ] || { echo "no audio in $seconds s" >&2; exit 1; }
head -c $((frames * 4)) /dev/urandom > "$work/in.raw"

# time <label> <arguments>: one hyperfine run over every program given
time_case() {
  local label=$1 arguments=$2 commands=()
  commands+=("$program $arguments")
  if [ -n "$other" ]; then commands+=("$other $arguments"); fi
  echo "== $label"
  hyperfine -N -i -w 2 -r "$runs" "${commands[@]}" 2>&1 | grep -v '^[[:space:]]*$'
}

time_case "help" "-h"
time_case "export only" "-q -s '' -x $work/settings.kvx"
time_case "$seconds s file, default preset" "$work/in.raw $work/out.raw -q -s '' -r $rate"
