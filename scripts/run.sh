#!/usr/bin/env bash
# Set up, build Release and run kalvora. With no arguments it processes the
# bundled synthetic demo (demo/demo.wav) into build/demo_out.wav.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVORA_TESTS=OFF -DKALVORA_BENCH=OFF >/dev/null
cmake --build "$root/build" --target kalvora
if [ $# -eq 0 ]; then
  set -- "$root/demo/demo.wav" "$root/build/demo_out.wav"
fi
exec "$root/build/src/kalvora" "$@"
