#!/usr/bin/env bash
# Set up, build and run every test: Release, then AddressSanitizer/UBSan,
# ThreadSanitizer on the threaded areas, and a bounded run of each fuzz target.
# CI builds are unity builds (KALVORA_UNITY) to keep them short.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${KALVORA_FUZZ_SECONDS:-60}
"$root/scripts/setup.sh"

stage() { printf '== %s (%dm%02ds elapsed)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

configure() {  # configure <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DKALVORA_UNITY=ON "$@" >/dev/null
}

stage "Release"
configure "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

stage "AddressSanitizer + UBSan"
configure "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKALVORA_SANITIZE=address -DKALVORA_BENCH=OFF
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

stage "ThreadSanitizer"
configure "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKALVORA_SANITIZE=thread -DKALVORA_BENCH=OFF
cmake --build "$root/build-tsan" -j "$jobs" --target test_engine test_chain
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L threads

if ls "$root"/fuzz/*.cpp >/dev/null 2>&1; then
  stage "Fuzz (${fuzz_seconds}s per target)"
  CXX=clang++ configure "$root/build-fuzz" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKALVORA_FUZZ=ON -DKALVORA_TESTS=OFF -DKALVORA_BENCH=OFF
  cmake --build "$root/build-fuzz" -j "$jobs"
  for target in "$root"/build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target" | sed 's/^fuzz_//')
    work="$root/build-fuzz/corpus/$name"
    mkdir -p "$work"
    seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
    "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 "$work" "${seeds[@]}"
  done
fi
stage "All tests passed"
