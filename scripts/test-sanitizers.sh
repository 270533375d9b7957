#!/usr/bin/env bash
# Builds whorls under the sanitizers and runs every test there, then fuzzes:
#   build-asan  AddressSanitizer (with its leak checker) and UndefinedBehaviorSanitizer
#   build-tsan  ThreadSanitizer
#   build-fuzz  every fuzz/*_fuzz.cpp under ASan and UBSan, each for WHORLS_FUZZ_SECONDS
#               (default 20), on a corpus kept in build-fuzz/corpus from run to run
# The build folders go into the folder given (default: the repository's top). clang++ builds
# them where it is installed (WHORLS_SANITIZER_CXX names another compiler); with g++ fuzzing
# is skipped. A report in a test, or in a program that a test starts, fails the run once all
# have run.
set -euo pipefail
shopt -s nullglob
top=$(cd "$(dirname "$0")/.." && pwd)
parent=${1:-"$top"}
fuzzSeconds=${WHORLS_FUZZ_SECONDS:-20}
suppressions="$top/tests/sanitizer"
flags="-fno-sanitize-recover=all -fno-omit-frame-pointer"

compiler=g++
command -v clang++ >/dev/null && compiler=clang++
compiler=${WHORLS_SANITIZER_CXX:-$compiler}
summary=() failures=()

# ":suppressions=FILE" for a sanitizer that has a file in tests/sanitizer.
suppress() {
  if [ -f "$suppressions/$1.supp" ]; then
    echo ":suppressions=$suppressions/$1.supp"
  fi
}

# suite NAME SANITIZERS: the project built into build-NAME, and its tests run. The reports
# also go to files, so that one from a program whose exit status a test does not see (under
# tmux, say) still counts.
suite() {
  local name=$1 sanitizers=$2
  local dir="$parent/build-$name" start=$SECONDS
  local reports="$dir/sanitizer-reports"
  echo "== $name: -fsanitize=$sanitizers ($compiler)"
  "$top/scripts/build.sh" "$dir" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_CXX_FLAGS="-fsanitize=$sanitizers $flags" \
    -DWHORLS_BUILD_TESTS=ON -DWHORLS_BUILD_BENCHMARKS=OFF -DWHORLS_BUILD_FUZZERS=OFF
  local built=$((SECONDS - start)) result=passed
  rm -rf "$reports"
  mkdir -p "$reports"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)") || result=FAILED
  local found=("$reports"/*)
  if [ ${#found[@]} -gt 0 ]; then
    echo "== $name: sanitizer reports" >&2
    cat "${found[@]}" >&2
    result="FAILED, ${#found[@]} report(s) in $reports"
  fi
  [ "$result" = passed ] || failures+=("$name")
  summary+=("$name: build ${built}s, tests $((SECONDS - start - built))s, $result")
}

# A crash must reach the program's own handler, which puts the terminal back (a test sends
# SIGSEGV on purpose); a real one still fails its test.
common="halt_on_error=1:print_stacktrace=1:handle_segv=0"

reports="$parent/build-asan/sanitizer-reports"
# Full stacks for leaks: the suppressions name libraries that keep no frame pointers.
ASAN_OPTIONS="$common:detect_leaks=1:fast_unwind_on_malloc=0:log_path=$reports/asan"
UBSAN_OPTIONS="$common:log_path=$reports/ubsan"
LSAN_OPTIONS="print_suppressions=0$(suppress lsan)"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
suite asan address,undefined
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

reports="$parent/build-tsan/sanitizer-reports"
TSAN_OPTIONS="$common:second_deadlock_stack=1:log_path=$reports/tsan"
TSAN_OPTIONS+=":print_suppressions=0$(suppress tsan)"
export TSAN_OPTIONS
suite tsan thread
unset TSAN_OPTIONS

if [[ "$compiler" != *clang++* ]]; then
  echo "== fuzzing skipped: libFuzzer needs clang++, not $compiler"
else
  dir="$parent/build-fuzz"
  start=$SECONDS
  echo "== fuzzing, ${fuzzSeconds}s a target"
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined $flags" -DWHORLS_BUILD_FUZZERS=ON \
    -DWHORLS_BUILD_TESTS=OFF -DWHORLS_BUILD_BENCHMARKS=OFF -DWHORLS_WINDOW=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target whorls_fuzzers
  summary+=("fuzz targets: build $((SECONDS - start))s")
  export ASAN_OPTIONS="$common:detect_leaks=1" UBSAN_OPTIONS="$common"
  for source in "$top"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    corpus="$dir/corpus/$name" artifacts="$dir/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    start=$SECONDS
    result=passed
    if ! "$dir/fuzz/$name" -max_total_time="$fuzzSeconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" >"$artifacts/log.txt" 2>&1; then
      tail -n 60 "$artifacts/log.txt" >&2
      failures+=("$name")
      result="FAILED, the input is in $artifacts"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$artifacts/log.txt")
    summary+=("$name: $((SECONDS - start))s, ${runs:-?} inputs, $result")
  done
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

printf '%s\n' "${summary[@]}"
if [ ${#failures[@]} -gt 0 ]; then
  echo "FAILED: ${failures[*]}" >&2
  exit 1
fi
