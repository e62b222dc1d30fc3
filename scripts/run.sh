#!/usr/bin/env bash
# Set up, build Release and run kalvora. With no arguments it processes the
# bundled synthetic demo (demo/demo.wav) into build/demo_out.wav with the
# built-in default preset (-s ""): a first run has no per-user settings file,
# and the program's own run without -s would say so with an error line.
# Standard output carries only the program's audio: everything the set-up and
# the build print goes to standard error, and they never read standard input,
# so `scripts/run.sh - - <in.wav >out.wav` works as a pipe.
# KALVORA_BUILD_DIR names another build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALVORA_BUILD_DIR:-$root/build}
{
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVORA_TESTS=OFF -DKALVORA_BENCH=OFF >/dev/null
  cmake --build "$build" --target kalvora
} </dev/null >&2
if [ $# -eq 0 ]; then
  set -- "$root/demo/demo.wav" "$build/demo_out.wav" -s ""
fi
exec "$build/src/kalvora" "$@"
