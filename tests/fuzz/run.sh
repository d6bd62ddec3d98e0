#!/usr/bin/env bash
# Builds the record decoder's fuzz target with clang in build/fuzz and runs it for about
# a minute (MEKZO_FUZZ_SECONDS), seeded with hand-made records and with records the
# packer makes, also of slices of the corpus (MEKZO_CORPUS, by default ../shared/corpus;
# a corpus asked for and missing fails the run). A crash, a hang or
# a disagreement with the reference decoder fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=build/fuzz
seconds=${MEKZO_FUZZ_SECONDS:-60}
corpus_dir=$(scripts/corpus.sh)

# A build directory that an older layout configured from tests/fuzz alone is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_HOME_DIRECTORY:INTERNAL=$root\$" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi

# The project's fuzz configuration: the core and the target with the fuzzer's coverage,
# AddressSanitizer and UndefinedBehaviorSanitizer, and the project's warnings as errors.
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEKZO_FUZZ=ON \
  -DMEKZO_WERROR=ON >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$(( jobs < 6 ? jobs : 6 ))" --target unpack_fuzz make_seeds >/dev/null

seeds="$build/seeds"
corpus="$build/corpus"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
"$build/tests/fuzz/make_seeds" "$seeds" ${corpus_dir:+"$corpus_dir"}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
tests/fuzz/unpack_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=65536 \
  -print_final_stats=1 corpus seeds 2>fuzz.log || {
  tail -50 fuzz.log
  echo "fuzz: the record decoder failed; see $root/$build/fuzz.log and crash-* in $root/$build" >&2
  exit 1
}
grep -E "^stat::(number_of_executed_units|peak_rss_mb)" fuzz.log || true
echo "fuzz: no failure in ${seconds}s"
