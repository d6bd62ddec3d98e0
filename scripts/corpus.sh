#!/usr/bin/env bash
# Prints the directory of the corpus that tests, benchmarks and the fuzzer run over: the
# setting MEKZO_CORPUS, by default ../shared/corpus beside the source tree. Set it empty
# (MEKZO_CORPUS=) to run without a corpus: then this prints nothing. A corpus that was asked
# for and is not there is an error, so that no run passes on less than it was meant to.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${MEKZO_CORPUS-$root/../shared/corpus}
[ -z "$corpus" ] && exit 0
if ! dir=$(cd "$corpus" 2>/dev/null && pwd) || [ -z "$(ls -A "$dir")" ]; then
  echo "corpus: no corpus at $corpus (set MEKZO_CORPUS to its directory, or empty to run without it)" >&2
  exit 1
fi
echo "$dir"
