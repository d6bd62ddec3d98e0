#!/usr/bin/env bash
# Extraction speed: Mekzo's unpacker against gzip -d on the same corpus files, measured
# side by side in one hyperfine run. Both write every file into a fresh directory. Also
# reports the unpacker's peak memory on the corpus and on one large file, which must
# stay the same whatever the file size.
#   bench/unpack/run.sh [CORPUS_DIR]    (default ../shared/corpus)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
corpus=$(cd "${1:-../shared/corpus}" && pwd)
build="$root/build/bench-unpack"
work="$root/build/bench-unpack/run"

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S bench/unpack -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(( jobs < 6 ? jobs : 6 ))" >/dev/null

rm -rf "$work"
mkdir -p "$work/gz"
files=()
for f in "$corpus"/*; do
  [ "$(basename "$f")" = README.md ] && continue
  files+=("$f")
  gzip -c -6 "$f" > "$work/gz/$(basename "$f").gz"
done
"$build/make_archive" "$work/corpus.mkz" "${files[@]}" > "$work/archive.txt"
gz_list=$(cd "$work" && for f in gz/*.gz; do printf '%s ' "x/$(basename "$f")"; done)

# Both sides start from a fresh output directory; gzip works on copies of the .gz files
# (it writes each file beside its .gz).
cd "$work"
hyperfine -N --warmup 5 --runs 40 --export-markdown "$work/table.md" \
  --prepare "sh -c 'rm -rf out x && mkdir out x && cp gz/*.gz x/'" \
  -n "mekzo (UnpackFile)" "$build/unpack_archive corpus.mkz out" \
  -n "gzip -d" "gzip -d -k -f $gz_list"

# The extracted files are the originals.
rm -rf out && mkdir out && "$build/unpack_archive" corpus.mkz out > /dev/null
ok=1
while read -r name size _ _ method; do
  src=""
  for f in "${files[@]}"; do
    [ "$(stat -c %s "$f")" = "$size" ] && cmp -s "$f" "out/$name" && src=$f
  done
  [ -n "$src" ] || { echo "bench: out/$name differs from its source" >&2; ok=0; }
done < archive.txt
[ "$ok" = 1 ] || exit 1

# Peak memory: the corpus, and a file of 64 MiB.
rm -rf out && mkdir out
/usr/bin/time -f "%M" -o rss_corpus.txt "$build/unpack_archive" corpus.mkz out > /dev/null
head -c 67108864 /dev/urandom | base64 > big.txt
"$build/make_archive" big.mkz big.txt > /dev/null
rm -rf out && mkdir out
/usr/bin/time -f "%M" -o rss_big.txt "$build/unpack_archive" big.mkz out > /dev/null
echo
cat "$work/table.md"
echo
echo "peak memory: corpus $(cat rss_corpus.txt) KiB, one file of $(stat -c %s big.txt) bytes $(cat rss_big.txt) KiB"
