#!/usr/bin/env bash
# Times what a user waits for before the first sample: the help text, and a
# short piece of music (0.1 s of demo/demo.wav) through the default settings
# (-q -s ""). Every case runs many times; the median wall time, processor
# time (all threads, user and system) and page faults are printed. Given a
# second program, the two take turns run by run, so that both see the same
# load on a shared machine.
#   scripts/bench_startup.sh [build directory or program] [other program] [repeats]
# Repeats default to 21. SECONDS_OF_MUSIC=<s> sets the length (default 0.1),
# CPUS=<cpu list> pins the runs with taskset.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$root/build}
other=${2:-}
repeats=${3:-21}
seconds=${SECONDS_OF_MUSIC:-0.1}
cpus=${CPUS:-}
if [ -f "$target" ] && [ -x "$target" ]; then program=$target; else program="$target/src/kalvora"; fi
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 1; }
if [ -n "$other" ] && [ ! -x "$other" ]; then echo "no program at $other" >&2; exit 1; fi
if [ -n "$cpus" ]; then command -v taskset > /dev/null || { echo "taskset is needed for CPUS" >&2; exit 1; }; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$root/demo/demo.wav" "$work" "$seconds" "$repeats" "$cpus" "$program" $other << 'EOF'
import os, statistics, struct, subprocess, sys, time

demo_path, work, seconds, repeats, cpus = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
programs = sys.argv[6:]

# demo.wav is 16-bit stereo at 44.1 kHz with a plain 44-byte header.
demo = open(demo_path, 'rb').read()
header, data = bytearray(demo[:44]), demo[44:]
want = int(seconds * 44100) * 4
music = (data * (want // len(data) + 1))[:want]
struct.pack_into('<I', header, 4, 36 + len(music))
struct.pack_into('<I', header, 40, len(music))
music_path = os.path.join(work, 'music.wav')
open(music_path, 'wb').write(bytes(header) + music)
out_path = os.path.join(work, 'out.wav')

cases = [('-h', ['-h']), ('%g s file, default settings' % seconds, [music_path, out_path, '-q', '-s', ''])]

def run(program, arguments):
    command = ([ 'taskset', '-c', cpus ] if cpus else []) + [program] + arguments
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit('%s %s ended with exit code %d' % (program, ' '.join(arguments), code))
    return wall * 1e3, (usage.ru_utime + usage.ru_stime) * 1e3, usage.ru_minflt

print('%d runs each%s; median wall time, processor time, page faults' %
      (repeats, ', pinned to ' + cpus if cpus else ''))
for label, arguments in cases:
    results = {p: [] for p in programs}
    for _ in range(repeats):
        for p in programs:
            results[p].append(run(p, arguments))
    for p in programs:
        wall, cpu, faults = (statistics.median(r[i] for r in results[p]) for i in range(3))
        print('%-30s %8.1f ms  %8.1f ms  %7d  %s' % (label, wall, cpu, faults, p))
with open('/proc/loadavg') as f:
    print('load average: ' + ' '.join(f.read().split()[:3]))
EOF
