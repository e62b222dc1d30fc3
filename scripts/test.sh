#!/usr/bin/env bash
# Set up, build and run every test: Release, then AddressSanitizer/UBSan,
# ThreadSanitizer on the tests that exercise threads, and a bounded run of each
# fuzz target. It starts as a new user does, with the README's run command in
# a fresh build folder, on the demo and in a pipe. The Release stage then
# builds everything else in that folder the way a user builds it (not as a
# unity build) and compiles every header on its own, so that a missing
# include fails. The sanitizer and fuzz builds are unity builds
# (KALVORA_UNITY) to keep them short. Each test program runs as a few
# GoogleTest shards (KALVORA_TEST_SHARDS) rather than one process per case.
# Test code is built at a lower level than the library
# (KALVORA_TEST_OPTIMIZE): -O1 in Release, and -O0 under the sanitizers,
# where instrumented optimisation makes test code cost three times as much to
# build for no gain in what the run checks; in Release the test programs share
# one precompiled copy of the test framework's header (KALVORA_TEST_PCH).
# Its build folders are its own (build-ci*), so run.sh and this script can run
# in any order; every option a stage depends on is stated here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${KALVORA_FUZZ_SECONDS:-60}
"$root/scripts/setup.sh"

# Each build and test step reports its wall time and the CPU time it used, so
# the budget (a full run on 2 cores under 30 minutes) can be watched per step.
stage() { printf '== %s (%dm%02ds elapsed)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }
TIMEFORMAT='-- took %0R s wall, %0U s user, %0S s sys'

configure() {  # configure <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}

check_wav() {  # check_wav <output> <input>: a RIFF/WAVE file as long as the input
  local out=$1 in=$2
  [ "$(head -c 4 "$out")" = RIFF ] && [ "$(head -c 12 "$out" | tail -c 4)" = WAVE ] ||
    { echo "$out is not a RIFF/WAVE file" >&2; return 1; }
  [ "$(stat -c %s "$out")" -eq "$(stat -c %s "$in")" ] ||
    { echo "$out has $(stat -c %s "$out") bytes, its input $(stat -c %s "$in")" >&2; return 1; }
  echo "$(basename "$out"): a WAV file as long as its input"
}

run_tests() {  # run_tests <dir> <ctest args...>; a stage that finds no test fails
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
}

stage "The README's run command, fresh build folder"
rm -rf "$root/build-ci"
time KALVORA_BUILD_DIR="$root/build-ci" "$root/scripts/run.sh"
check_wav "$root/build-ci/demo_out.wav" "$root/demo/demo.wav"
KALVORA_BUILD_DIR="$root/build-ci" "$root/scripts/run.sh" - - <"$root/demo/demo.wav" >"$root/build-ci/pipe_out.wav"
check_wav "$root/build-ci/pipe_out.wav" "$root/demo/demo.wav"

stage "Release (plain build, every header on its own)"
configure "$root/build-ci" -DCMAKE_BUILD_TYPE=Release -DKALVORA_SANITIZE= -DKALVORA_UNITY=OFF \
  -DKALVORA_HEADER_CHECK=ON -DKALVORA_TEST_PCH=ON -DKALVORA_TESTS=ON -DKALVORA_TEST_SHARDS=8 -DKALVORA_TEST_OPTIMIZE=-O1 -DKALVORA_BENCH=ON -DKALVORA_FUZZ=OFF
time cmake --build "$root/build-ci" -j "$jobs"
time run_tests "$root/build-ci"

stage "AddressSanitizer + UBSan"
configure "$root/build-ci-asan" -DKALVORA_UNITY=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKALVORA_SANITIZE=address \
  -DKALVORA_TESTS=ON -DKALVORA_TEST_SHARDS=8 -DKALVORA_TEST_OPTIMIZE=-O0 -DKALVORA_BENCH=OFF -DKALVORA_FUZZ=OFF
time cmake --build "$root/build-ci-asan" -j "$jobs"
time ASAN_OPTIONS=detect_leaks=1 run_tests "$root/build-ci-asan"

stage "ThreadSanitizer"
configure "$root/build-ci-tsan" -DKALVORA_UNITY=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKALVORA_SANITIZE=thread \
  -DKALVORA_TESTS=ON -DKALVORA_TEST_SHARDS=8 -DKALVORA_TEST_OPTIMIZE=-O0 -DKALVORA_BENCH=OFF -DKALVORA_FUZZ=OFF
time cmake --build "$root/build-ci-tsan" -j "$jobs" --target threaded_tests
time TSAN_OPTIONS=halt_on_error=1 run_tests "$root/build-ci-tsan" -L threads

if ls "$root"/fuzz/*.cpp >/dev/null 2>&1; then
  stage "Fuzz (${fuzz_seconds}s per target)"
  CXX=clang++ configure "$root/build-ci-fuzz" -DKALVORA_UNITY=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKALVORA_SANITIZE= \
    -DKALVORA_FUZZ=ON -DKALVORA_TESTS=OFF -DKALVORA_BENCH=OFF
  time cmake --build "$root/build-ci-fuzz" -j "$jobs"
  # The targets run side by side, as many at once as there are processors, each
  # for the whole budget on a processor of its own.
  fuzz_one() {  # fuzz_one <target>; its output is shown only when it fails
    local target=$1 name work log
    name=$(basename "$target" | sed 's/^fuzz_//')
    work="$root/build-ci-fuzz/corpus/$name"
    log="$root/build-ci-fuzz/fuzz_$name.log"
    mkdir -p "$work"
    local seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
    if "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 "$work" "${seeds[@]}" >"$log" 2>&1; then
      echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "$log" || echo done)"
    else
      cat "$log" >&2
      echo "fuzz $name failed" >&2
      return 1
    fi
  }
  ran=0 running=0 failed=0
  for target in "$root"/build-ci-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
    ran=$((ran + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  [ "$failed" -eq 0 ] || exit 1
  [ "$ran" -gt 0 ] || { echo "no fuzz target was built" >&2; exit 1; }
  echo "fuzz: $ran targets ran ${fuzz_seconds}s each without a finding"
fi
stage "All tests passed"
