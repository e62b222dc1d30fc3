#!/usr/bin/env bash
# Times the built program: start-up on its own (help text, and a settings
# export without audio), then a minute (or the given number of seconds) of
# 16-bit stereo noise, file to file and pipe to pipe, plain and with -1. Every
# measurement is repeated and the median reported, with throughput in seconds
# of audio per second. The standard error of each kind of run is shown once.
#   scripts/bench_cli.sh [build directory or program] [seconds] [repeats]
# RATE=<Hz> sets the sample rate of the noise (default 44100).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$root/build}
seconds=${2:-60}
repeats=${3:-5}
rate=${RATE:-44100}
if [ -f "$target" ] && [ -x "$target" ]; then program=$target; else program="$target/src/kalvora"; fi
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((seconds * rate * 4)) /dev/urandom > "$work/in.raw"
have_time=0
if [ -x /usr/bin/time ]; then have_time=1; fi

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure <label> <audio seconds, 0 for none> <command...>
measure() {
  local label=$1 audio=$2; shift 2
  local times=() peaks=() start end i
  for ((i = 0; i < repeats; i++)); do
    start=$(date +%s.%N)
    if [ $have_time = 1 ]; then
      /usr/bin/time -f "%M" -o "$work/peak" "$@" 2> "$work/stderr" || echo "(exit code $?)" >> "$work/stderr"
      peaks+=("$(tail -n 1 "$work/peak")")
    else
      "$@" 2> "$work/stderr" || echo "(exit code $?)" >> "$work/stderr"
    fi
    end=$(date +%s.%N)
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')")
    if [ $i = 0 ] && [ -s "$work/stderr" ]; then
      echo "  standard error of \"$label\":"
      tr '\b' '\n' < "$work/stderr" | grep -v '^[[:space:]]*$' > "$work/lines" || true
      head -n 4 "$work/lines" | sed 's/^/    | /'
      lines=$(wc -l < "$work/lines")
      if [ "$lines" -gt 4 ]; then echo "    | ... ($((lines - 4)) more lines)"; fi
    fi
  done
  local t peak=""
  t=$(printf '%s\n' "${times[@]}" | median)
  if [ ${#peaks[@]} -gt 0 ]; then peak=$(printf '%s\n' "${peaks[@]}" | median | awk '{ printf "  peak %.1f MB", $1 / 1024 }'); fi
  if [ "$audio" = 0 ]; then
    startup=$t
    awk -v t="$t" -v l="$label" -v p="$peak" -v n="$repeats" \
      'BEGIN { printf "%-26s %8.3f s (median of %d)%s\n", l, t, n, p }'
  else
    # Throughput of the whole run, and of the run less the start-up.
    awk -v t="$t" -v a="$audio" -v l="$label" -v p="$peak" -v n="$repeats" -v s="$startup" \
      'BEGIN { rest = t - s; printf "%-26s %8.3f s (median of %d)  %8.1f s of audio per second, %8.1f less start-up%s\n",
               l, t, n, a / t, (rest > 0 ? a / rest : 0), p }'
  fi
}
startup=0

echo "$program, $seconds s of noise at $rate Hz, $repeats runs each"
measure "start-up, -h" 0 "$program" -h
measure "start-up, export only" 0 "$program" -q -s "" -x "$work/settings.kvx"
measure "file to file" "$seconds" "$program" "$work/in.raw" "$work/out.raw" -q -s "" -r "$rate"
measure "pipe to pipe" "$seconds" sh -c "\"$program\" - - -q -s '' -r $rate < \"$work/in.raw\" | cat > \"$work/out.raw\""
TMPDIR=$work measure "R128, file to file" "$seconds" "$program" "$work/in.raw" "$work/out.raw" -q -s "" -r "$rate" -1
