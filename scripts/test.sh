#!/usr/bin/env bash
# Set up, build and run every test: Release, then AddressSanitizer/UBSan,
# ThreadSanitizer on the threaded areas, and a bounded run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${KALVORA_FUZZ_SECONDS:-60}
"$root/scripts/setup.sh"

build() {  # build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== Release"
build "$root/build" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UBSan"
build "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVORA_SANITIZE=address -DKALVORA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

echo "== ThreadSanitizer"
build "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVORA_SANITIZE=thread -DKALVORA_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L threads

if ls "$root"/fuzz/*.cpp >/dev/null 2>&1; then
  echo "== Fuzz (${fuzz_seconds}s per target)"
  CXX=clang++ build "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVORA_FUZZ=ON -DKALVORA_TESTS=OFF -DKALVORA_BENCH=OFF
  for target in "$root"/build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="$root/fuzz/corpus/$(basename "$target" | sed 's/^fuzz_//')"
    mkdir -p "$root/build-fuzz/corpus"
    work="$root/build-fuzz/corpus/$(basename "$target")"
    mkdir -p "$work"
    "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 "$work" $( [ -d "$corpus" ] && echo "$corpus" )
  done
fi
echo "== All tests passed"
