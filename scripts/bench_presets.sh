#!/usr/bin/env bash
# Times the built program on a minute of music (demo/demo.wav repeated) for the
# default settings and four presets with bodies, pinned to one core and to
# two, and prints each real-time factor (seconds of audio per second of wall
# clock, start-up included) with the processor time the run took. Every case
# is run several times and the median reported. Later changes show with it
# that they did not slow the chain.
#   scripts/bench_presets.sh [build directory or program] [repeats]
# ONE_CORE=<cpu list> and TWO_CORES=<cpu list> pick the processors (default
# 0 and 0,1); SECONDS_OF_MUSIC=<n> the length (default 60); PRESETS, one
# preset a line, replaces the four presets.
# ALL_ROWS=1 times every catalogue row instead, on two cores and a shorter
# piece (SECONDS_OF_MUSIC, default 10; repeats default 1), and ends with the
# SLOWEST=<n> slowest rows (default 20) and how many are under 6x.
# BASELINE=<program> times each row with that program too, in turn, and ends
# with the rows slowest against it.
# MULTIPLEX=1 times every FM row likewise at 192 kHz with the stereo encoder
# and RDS switched on, so that the FM multiplex is built, and counts the rows
# under 3x; with PRESETS set it times only those rows, on one core and two.
# The default and the presets are timed on one core and two in turn, and the
# ratio of the two is printed. CALLGRIND=1 counts instead the instructions
# each of them runs on one core (valgrind's callgrind, SECONDS_OF_MUSIC
# default 3), a figure a shared host does not blur.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$root/build}
all_rows=${ALL_ROWS:-0}
multiplex=${MULTIPLEX:-0}
callgrind=${CALLGRIND:-0}
if [ "$callgrind" = 1 ]; then
  repeats=1; seconds=${SECONDS_OF_MUSIC:-3}
elif [ "$all_rows" = 1 ] || [ "$multiplex" = 1 ]; then
  repeats=${2:-1}; seconds=${SECONDS_OF_MUSIC:-10}
else
  repeats=${2:-5}; seconds=${SECONDS_OF_MUSIC:-60}
fi
baseline=${BASELINE:-}
one_core=${ONE_CORE:-0}
two_cores=${TWO_CORES:-0,1}
slowest=${SLOWEST:-20}
default_presets='50/Pelmar - 7 Wonders FM
75/Ulmstead - P2GL FM
WEB/Tamber - Coastal Dreams
WEB/Ostrid - ZA2 Urban'
presets=${PRESETS:-$default_presets}
if [ -f "$target" ] && [ -x "$target" ]; then program=$target; else program="$target/src/kalvora"; fi
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }
command -v taskset > /dev/null || { echo "taskset is needed to pin the runs" >&2; exit 1; }
if [ "$callgrind" = 1 ]; then
  command -v valgrind > /dev/null || { echo "valgrind is needed to count instructions" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# demo.wav is 16-bit stereo at 44.1 kHz with a plain 44-byte header: its data
# repeated under a header with the new size makes the minute.
make_music() {
  python3 - "$root/demo/demo.wav" "$1" "$2" "${3:-44100}" << 'EOF'
import array, struct, sys
demo = open(sys.argv[1], 'rb').read()
header, data = bytearray(demo[:44]), demo[44:]
rate = int(sys.argv[4])
frames = int(float(sys.argv[3]) * rate)
if rate == 44100:
    music = (data * (frames * 4 // len(data) + 1))[:frames * 4]
else:
    # Other rates: the demo read at that rate by linear interpolation.
    source = array.array('h', data)
    count = len(source) // 2
    out = array.array('h', bytes(frames * 4))
    step = 44100 / rate
    for i in range(frames):
        t = i * step
        k = int(t)
        f = t - k
        a, b = k % count, (k + 1) % count
        out[2 * i] = int(source[2 * a] * (1 - f) + source[2 * b] * f)
        out[2 * i + 1] = int(source[2 * a + 1] * (1 - f) + source[2 * b + 1] * f)
    music = out.tobytes()
struct.pack_into('<I', header, 4, 36 + len(music))
struct.pack_into('<I', header, 24, rate)
struct.pack_into('<I', header, 28, rate * 4)
struct.pack_into('<I', header, 40, len(music))
open(sys.argv[2], 'wb').write(bytes(header) + music)
EOF
}
rate=44100
[ "$multiplex" = 1 ] && rate=192000
make_music "$work/music.wav" "$seconds" "$rate"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_once <label> <cpu list> <program arguments...>: one run's wall clock
# and processor seconds.
time_once() {
  local label=$1 cpus=$2 line
  shift 2
  line=$( { TIMEFORMAT='%R %U %S'; time taskset -c "$cpus" "${timed_program:-$program}" "$work/music.wav" "$work/out.wav" -q "$@" 2> "$work/stderr"; } 2>&1 ) ||
    { echo "$label: the program failed: $(tr '\b' ' ' < "$work/stderr" | tail -n 3)" >&2; return 1; }
  # A preset name that matches nothing only warns and runs the default.
  if grep -q '^Warning: no preset matches' "$work/stderr"; then
    echo "$label: $(grep '^Warning: no preset matches' "$work/stderr")" >&2
    return 1
  fi
  echo "$line" | awk '{ print $1, $2 + $3 }'
}

# print_case <label> <file of "wall processor" lines>: the medians.
print_case() {
  local wall cpu
  wall=$(awk '{ print $1 }' "$2" | median)
  cpu=$(awk '{ print $2 }' "$2" | median)
  awk -v l="$1" -v w="$wall" -v c="$cpu" -v a="$seconds" \
    'BEGIN { printf "%-44s %7.2f s  %6.2fx real time   processor %7.2f s (%5.2fx)\n", l, w, a / w, c, a / c }'
}

# run_case <label> <cpu list> <program arguments...>. With a baseline, it is
# timed in turn with the program and the line ends with the program's speed
# as a share of the baseline's.
run_case() {
  local label=$1 cpus=$2 i
  shift 2
  : > "$work/case"; : > "$work/base"
  for ((i = 0; i < repeats; i++)); do
    time_once "$label" "$cpus" "$@" >> "$work/case" || return 1
    if [ -n "$baseline" ]; then timed_program=$baseline time_once "$label" "$cpus" "$@" >> "$work/base" || return 1; fi
  done
  if [ -z "$baseline" ]; then
    print_case "$label" "$work/case"
    return
  fi
  echo "$(print_case "$label" "$work/case")$(awk -v n="$(awk '{ print $1 }' "$work/case" | median)" \
    -v b="$(awk '{ print $1 }' "$work/base" | median)" 'BEGIN { printf "   %5.2f of the baseline", b / n }')"
}

# run_pair <label> <program arguments...>: one core and two taken in turn, so
# that both see the same load on a shared host, and the ratio of their median
# wall clocks.
run_pair() {
  local label=$1 i
  shift
  : > "$work/one"; : > "$work/two"
  for ((i = 0; i < repeats; i++)); do
    time_once "$label" "$one_core" "$@" >> "$work/one" || return 1
    time_once "$label" "$two_cores" "$@" >> "$work/two" || return 1
  done
  print_case "$label, 1 core" "$work/one"
  print_case "$label, 2 cores" "$work/two"
  awk -v l="$label" -v o="$(awk '{ print $1 }' "$work/one" | median)" -v t="$(awk '{ print $1 }' "$work/two" | median)" \
    'BEGIN { printf "%-44s %7.2f   two cores / one core\n", l, o / t }'
}

# count_case <label> <program arguments...>: the instructions of one run on
# one core, in billions, start-up (with its delay measurement) included.
count_case() {
  local label=$1 count
  shift
  taskset -c "$one_core" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$program" "$work/music.wav" "$work/out.wav" -q "$@" > /dev/null 2> "$work/stderr" ||
    { echo "$label: the program failed: $(tail -n 3 "$work/stderr")" >&2; return 1; }
  if grep -q '^Warning: no preset matches' "$work/stderr"; then
    echo "$label: $(grep '^Warning: no preset matches' "$work/stderr")" >&2
    return 1
  fi
  count=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/stderr")
  awk -v l="$label" -v c="$count" 'BEGIN { printf "%-44s %8.3f G instructions\n", l, c / 1e9 }'
}

# measure <label> <program arguments...>: one case as the mode asks.
measure() {
  if [ "$callgrind" = 1 ]; then count_case "$@"; else run_pair "$@"; fi
}

if [ "$callgrind" = 1 ]; then
  echo "$program, $seconds s of music at $rate Hz, instructions on processor $one_core"
else
  echo "$program, $seconds s of music at $rate Hz, median of $repeats runs; one core: $one_core, two: $two_cores"
fi

# On a shared host the processors are not equally fast: a two-core run waits
# for the slower one, so each is timed alone first (default settings, a
# quarter of the piece, start-up included) and a spread of over 10 % is
# pointed out.
check_cores() {
  local cpus speeds=() cpu line
  cpus=$(python3 -c 'import sys
out = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    out += [str(c) for c in range(int(a), int(b or a) + 1)]
print(" ".join(dict.fromkeys(out)))' "$one_core,$two_cores")
  local check_seconds
  check_seconds=$(awk -v a="$seconds" 'BEGIN { print a / 4 }')
  make_music "$work/short.wav" "$check_seconds"
  for cpu in $cpus; do
    line=$( { TIMEFORMAT='%R'; time taskset -c "$cpu" "$program" "$work/short.wav" "$work/out.wav" -q -s "" 2> /dev/null; } 2>&1 )
    speeds+=("$(awk -v w="$line" -v a="$check_seconds" 'BEGIN { printf "%.2f", a / w }')")
  done
  python3 -c 'import sys
cpus, speeds = sys.argv[1].split(), [float(v) for v in sys.argv[3:]]
print(f"processors alone, default settings on {float(sys.argv[2]):g} s of music: " + ", ".join(f"{c}: {v:.1f}x" for c, v in zip(cpus, speeds)))
if max(speeds) > 1.1 * min(speeds):
    print(f"note: the slowest processor runs at {min(speeds) / max(speeds):.0%} of the fastest; two-core figures are held to it")' \
    "$cpus" "$check_seconds" "${speeds[@]}"
}
[ "$callgrind" = 1 ] || check_cores

# Catalogue rows are the listing's lines "  <category>/<title>".
# Listing ends with a non-zero exit code: no run was asked for.
list_rows() {
  { "$program" -p 2>&1 < /dev/null || true; } | sed -n 's|^  \(.*/\)$|\1|p' > "$work/categories"
  while IFS= read -r category; do
    { "$program" -p "$category" 2>&1 < /dev/null || true; } | sed -n 's|^  \(.*/.*[^/]\)$|\1|p'
  done < "$work/categories" > "$work/rows"
}

# The slowest rows of the times file and how many are under `goal`x. The
# rows are cut with awk, which reads to the end: head would quit early, and
# under pipefail sort's SIGPIPE would end the script before the count.
report_slowest() {
  local goal=$1
  echo "slowest $slowest rows on two cores:"
  awk '{ for (i = 1; i <= NF; ++i) if ($(i+1) == "real") { print $i + 0 "\t" $0; break } }' "$work/times" |
    sort -g | awk -v n="$slowest" 'NR <= n' | cut -f2-
  awk -v goal="$goal" '{ for (i = 1; i <= NF; ++i) if ($(i+1) == "real") { if ($i + 0 < goal) n++; break } }
    END { print n + 0 " rows under " goal "x real time" }' "$work/times"
  [ -n "$baseline" ] || return 0
  echo "the $slowest rows slowest against the baseline:"
  awk '{ for (i = 1; i <= NF; ++i) if ($(i+1) == "of" && $(i+3) == "baseline") { print $i + 0 "\t" $0; break } }' \
    "$work/times" | sort -g | awk -v n="$slowest" 'NR <= n' | cut -f2-
  awk '{ for (i = 1; i <= NF; ++i) if ($(i+1) == "of" && $(i+3) == "baseline") { if ($i + 0 < 0.9) n++; break } }
    END { print n + 0 " rows at under 0.9 of the baseline'"'"'s speed" }' "$work/times"
}

# row_settings <row>: the row's settings with the stereo encoder and RDS on.
row_settings() {
  "$program" -q -p "$1" -x "$work/row.kvx" < /dev/null > /dev/null 2>&1
  sed -i 's/^Stereo encoder enabled=0/Stereo encoder enabled=1/; s/^RDS encoder enabled=0/RDS encoder enabled=1/' \
    "$work/row.kvx"
}

if [ "$multiplex" = 1 ] && [ -n "${PRESETS:-}" ]; then
  # Only the named rows, one core and two side by side.
  while IFS= read -r preset; do
    [ -n "$preset" ] || continue
    row_settings "$preset"
    measure "$preset, multiplex" -s "$work/row.kvx" < /dev/null
  done <<< "$presets"
  exit 0
fi
if [ "$multiplex" = 1 ]; then
  # Every FM row's settings with the stereo encoder and RDS switched on.
  list_rows
  grep '^FM' "$work/rows" > "$work/fm_rows" || true
  echo "$(wc -l < "$work/fm_rows") FM rows, stereo encoder and RDS on"
  while IFS= read -r row; do
    row_settings "$row"
    run_case "$row" "$two_cores" -s "$work/row.kvx" < /dev/null | tee -a "$work/times"
  done < "$work/fm_rows"
  report_slowest 3
  exit 0
fi
if [ "$all_rows" = 1 ]; then
  list_rows
  echo "$(wc -l < "$work/rows") rows"
  while IFS= read -r row; do
    run_case "$row" "$two_cores" -p "$row" < /dev/null | tee -a "$work/times"
  done < "$work/rows"
  report_slowest 6
  exit 0
fi
measure "default" -s ""
while IFS= read -r preset; do
  [ -n "$preset" ] || continue
  measure "$preset" -p "$preset"
done <<< "$presets"
