#!/usr/bin/env bash
# Times the built program on a minute (or the given number of seconds) of
# 16-bit stereo noise at 44.1 kHz, file to file and pipe to pipe, plain and
# with -1, and prints the throughput in seconds of audio per second.
#   scripts/bench_cli.sh [build directory] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
program="$build/src/kalvora"
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((seconds * 44100 * 4)) /dev/urandom > "$work/in.raw"

run() {  # run <label> <command...>
  local label=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" 2>/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v a="$seconds" -v l="$label" \
    'BEGIN { t = e - s; printf "%-22s %8.3f s  %10.1f s of audio per second\n", l, t, a / t }'
}

run "file to file" "$program" "$work/in.raw" "$work/out.raw" -q -s ""
run "pipe to pipe" sh -c "\"$program\" - - -q -s '' < \"$work/in.raw\" | cat > \"$work/out.raw\""
TMPDIR=$work run "R128, file to file" "$program" "$work/in.raw" "$work/out.raw" -q -s "" -1
