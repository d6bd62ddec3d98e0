#!/usr/bin/env bash
# Builds the test configuration (warnings as errors, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test, then the tests of the helper threads
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc 2>/dev/null || echo 2)
# The benchmark programs are built too, so that the warnings hold for them as well.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DMEKZO_TESTS=ON -DMEKZO_BENCH=ON -DMEKZO_WERROR=ON \
  -DMEKZO_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$jobs"
# Extraction and T decode ahead, extraction writes, and adding packs ahead, on helper
# threads, and a large file's first pass on several cores: the tests that extract, test,
# pack ahead or march on cores run once more under ThreadSanitizer. The signal tests are
# left to the run above: ThreadSanitizer's runtime defers a signal to its taking thread's
# next library call and can drop it altogether, so a run it should end goes on to finish.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEKZO_TESTS=ON -DMEKZO_WERROR=ON \
  -DMEKZO_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
  -R 'Extract|Unpack|RoundTrip|Sfx|Corpus|TestFiles|PackAhead|MarchOnCores' -E '^SignalTest\.'
for extra in tests/fuzz/run.sh; do
  [ -x "$extra" ] && "$extra"
done
echo "all tests passed"
