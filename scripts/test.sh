#!/usr/bin/env bash
# Set up, build and run every test: Release, then AddressSanitizer/UBSan with
# a bounded run of each fuzz target, then ThreadSanitizer on the tests that
# exercise threads. It starts as a new user does, with the README's run
# command in a fresh build folder, on the demo (which must print no error
# line) and in a pipe. The Release stage then builds everything else in that
# folder the way a user builds it (not as a unity build) and compiles every
# header on its own, so that a missing include fails. The sanitizer builds
# are unity builds (KALVORA_UNITY) to keep them short. The AddressSanitizer
# build is made with clang and carries the fuzz targets: the library is
# instrumented once for both, and the tests are also built by a second
# compiler. Each test program runs as a few
# GoogleTest shards (KALVORA_TEST_SHARDS) rather than one process per case.
# Test code is built at a lower level than the library
# (KALVORA_TEST_OPTIMIZE): -O0, which in Release builds the test programs in
# a quarter less time than -O1 for some 10 % more test run time, and under the
# sanitizers costs a third of what instrumented optimisation does; the
# library keeps its own level, and its own copies of what both share. In
# Release the test programs share one precompiled copy of the test
# framework's header (KALVORA_TEST_PCH).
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
mkdir -p "$root/build-ci"
# What a new user sees: shown as it came, and without an error line.
first_run_log="$root/build-ci/first_run.log"
status=0
time KALVORA_BUILD_DIR="$root/build-ci" "$root/scripts/run.sh" 2>"$first_run_log" || status=$?
cat "$first_run_log" >&2
[ "$status" -eq 0 ] || { echo "the run command ended with exit code $status" >&2; exit 1; }
! grep -q 'Error' "$first_run_log" || { echo "the first run printed an error line" >&2; exit 1; }
check_wav "$root/build-ci/demo_out.wav" "$root/demo/demo.wav"
KALVORA_BUILD_DIR="$root/build-ci" "$root/scripts/run.sh" - - -s "" <"$root/demo/demo.wav" >"$root/build-ci/pipe_out.wav"
check_wav "$root/build-ci/pipe_out.wav" "$root/demo/demo.wav"

stage "Release (plain build, every header on its own)"
configure "$root/build-ci" -DCMAKE_BUILD_TYPE=Release -DKALVORA_SANITIZE= -DKALVORA_UNITY=OFF \
  -DKALVORA_HEADER_CHECK=ON -DKALVORA_TEST_PCH=ON -DKALVORA_TESTS=ON -DKALVORA_TEST_SHARDS=8 -DKALVORA_TEST_OPTIMIZE=-O0 -DKALVORA_BENCH=ON -DKALVORA_FUZZ=OFF
time cmake --build "$root/build-ci" -j "$jobs"
time run_tests "$root/build-ci"

stage "AddressSanitizer + UBSan (clang, with the fuzz targets)"
# A folder configured for another compiler by an earlier version of this script
# starts afresh.
grep -qs '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$root/build-ci-asan/CMakeCache.txt" || rm -rf "$root/build-ci-asan"
CXX=clang++ configure "$root/build-ci-asan" -DKALVORA_UNITY=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 \
  -DKALVORA_SANITIZE=address -DKALVORA_FUZZ=ON -DKALVORA_TESTS=ON -DKALVORA_TEST_SHARDS=8 -DKALVORA_TEST_OPTIMIZE=-O0 \
  -DKALVORA_BENCH=OFF
time cmake --build "$root/build-ci-asan" -j "$jobs"
time ASAN_OPTIONS=detect_leaks=1 run_tests "$root/build-ci-asan"

stage "Fuzz (${fuzz_seconds}s, every target at once)"
# All targets run side by side for the whole budget, sharing the processors.
fuzz_one() {  # fuzz_one <target>; its output is shown only when it fails
  local target=$1 name work log
  name=$(basename "$target" | sed 's/^fuzz_//')
  work="$root/build-ci-asan/corpus/$name"
  log="$root/build-ci-asan/fuzz_$name.log"
  mkdir -p "$work"
  local seeds=() flags=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  # The settings targets mutate whole exports: without this libFuzzer keeps
  # their length to that of the longest seed, whatever -max_len allows.
  case "$name" in kvx_reader | settings_chain) flags=(-len_control=0) ;; esac
  if "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 "${flags[@]}" "$work" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "$log" || echo done)"
  else
    cat "$log" >&2
    echo "fuzz $name failed" >&2
    return 1
  fi
}
pids=()
for target in "$root"/build-ci-asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  fuzz_one "$target" &
  pids+=($!)
done
[ ${#pids[@]} -gt 0 ] || { echo "no fuzz target was built" >&2; exit 1; }
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: ${#pids[@]} targets ran ${fuzz_seconds}s each without a finding"

stage "ThreadSanitizer"
configure "$root/build-ci-tsan" -DKALVORA_UNITY=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKALVORA_SANITIZE=thread \
  -DKALVORA_TESTS=ON -DKALVORA_TEST_SHARDS=8 -DKALVORA_TEST_OPTIMIZE=-O0 -DKALVORA_BENCH=OFF -DKALVORA_FUZZ=OFF
time cmake --build "$root/build-ci-tsan" -j "$jobs" --target threaded_tests
time TSAN_OPTIONS=halt_on_error=1 run_tests "$root/build-ci-tsan" -L threads

stage "All tests passed"
