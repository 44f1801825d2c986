#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan and UBSan on) in build-fuzz/ and runs
# each for SECONDS (default 60) on a copy of its seed corpus in build-fuzz/corpus/NAME.
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]     TARGET: command_line, regf ... (default: all)
#
# Inputs that crash are left as build-fuzz/crash-* files, the fuzzer's own way; the script
# then fails. Without clang++-14 (Debian's clang-14) it says so and exits 0.
# The mutations follow QX7_FUZZ_SEED (default 1), so a run from the tree's corpora takes the
# same inputs in the same order on any machine: a finding in CI can be run again here, and a
# longer run here has tried every input a shorter one there will. QX7_FUZZ_SEED=0 picks one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
seed="${QX7_FUZZ_SEED:-1}"
shift || true
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz.sh: clang++-14 is not installed (apt-get install clang-14); no fuzzing done"
  exit 0
fi
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQX7_FUZZ=ON -DQX7_SANITIZE=ON -DQX7_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QX7_BUILD_DIR="$PWD/$build"
failed=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/bin/fuzz_$t" ]; then
    echo "fuzz.sh: $t has no fuzz target (fuzz/CMakeLists.txt)" >&2
    failed=1
    continue
  fi
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz.sh: $t for ${seconds}s"
  if ! (cd "$build" && "bin/fuzz_$t" -max_total_time="$seconds" -seed="$seed" -timeout=20 -rss_limit_mb=4096 \
          -print_final_stats=1 "corpus/$t" 2>"fuzz-$t.log"); then
    echo "fuzz.sh: $t found a crash; see $build/fuzz-$t.log and $build/crash-*" >&2
    tail -40 "$build/fuzz-$t.log" >&2
    failed=1
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/fuzz-$t.log" | sed "s/^/  $t /" || true
  fi
done
exit "$failed"
