#!/usr/bin/env bash
# Builds Mekzo and runs its main job on the bundled sample: the tree samples/tree is added
# with its subdirectories, listed, extracted elsewhere and compared with the original.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
mekzo=$PWD/build/release/mekzo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r samples/tree "$work/in"
mkdir "$work/out"
cd "$work"
"$mekzo" -a -r sample in/
"$mekzo" -r sample
"$mekzo" -e -r sample out/
echo
diff -r in out
echo "round trip: the extracted tree is the same as the original"
