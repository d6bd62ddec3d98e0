#!/usr/bin/env bash
# Extraction speed: `mekzo -E` of an archive of the corpus against `gzip -d` of the same
# files' .gz, side by side in one hyperfine run. Both write every file into a fresh
# directory. Then the peak memory of extraction, on the corpus and on one large file:
# it must stay the same whatever the file size.
# The corpus is MEKZO_CORPUS, by default ../shared/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh bench
corpus=$(scripts/corpus.sh)
[ -n "$corpus" ] || { echo "bench: extraction is measured on the corpus: set MEKZO_CORPUS" >&2; exit 1; }
build="$root/build/bench"
work="$root/build/bench-unpack"

jobs=$(nproc 2>/dev/null || echo 2)
# The release program, linked statically: a short run must not wait for the dynamic loader.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMEKZO_BENCH=ON -DMEKZO_STATIC=ON >/dev/null
cmake --build "$build" -j "$(( jobs < 6 ? jobs : 6 ))" --target mekzo >/dev/null
mekzo="$build/mekzo"

rm -rf "$work"
mkdir -p "$work/files" "$work/gz"
for f in "$corpus"/*; do
  [ "$(basename "$f")" = README.md ] && continue
  cp "$f" "$work/files/"
  gzip -c -6 "$f" > "$work/gz/$(basename "$f").gz"
done
cd "$work/files"
"$mekzo" -A ../corpus.mkz * > ../pack.log
cd "$work"
gz_list=$(for f in gz/*.gz; do printf '%s ' "x/$(basename "$f")"; done)

# gzip works on copies of the .gz files: it writes each file beside its .gz. Each
# command's preparation clears only its own output, so that neither run starts behind
# the other's clean-up.
hyperfine -N --warmup 5 --runs 50 --export-markdown "$work/table.md" \
  --prepare "sh -c 'rm -rf out && mkdir out'" \
  -n "mekzo -E" "$mekzo -E corpus.mkz out/*.*" \
  --prepare "sh -c 'rm -rf x && mkdir x && cp gz/*.gz x/'" \
  -n "gzip -d" "gzip -d -k -f $gz_list"

# The extracted files are the originals (the archive keeps 8.3 names).
rm -rf out && mkdir out && "$mekzo" -E corpus.mkz 'out/*.*' > extract.log
for f in files/*; do
  found=0
  for g in out/*; do cmp -s "$f" "$g" && found=1 && break; done
  [ "$found" = 1 ] || { echo "bench: no extracted file equals $f" >&2; exit 1; }
done
if grep -q "CRC-32" extract.log; then echo "bench: checksum warning" >&2; exit 1; fi

# Peak memory: the corpus, and one file of about 90 MB.
rm -rf out && mkdir out
/usr/bin/time -f "%M" -o rss_corpus.txt "$mekzo" -E corpus.mkz 'out/*.*' > /dev/null
mkdir -p big && head -c 67108864 /dev/urandom | base64 > big/BIG.TXT
(cd big && "$mekzo" -A ../big.mkz BIG.TXT > /dev/null)
rm -rf out && mkdir out
/usr/bin/time -f "%M" -o rss_big.txt "$mekzo" -E big.mkz 'out/*.*' > /dev/null
cmp -s big/BIG.TXT out/BIG.TXT || { echo "bench: the large file differs" >&2; exit 1; }
echo
cat "$work/table.md"
echo
echo "peak memory of mekzo -E: corpus $(cat rss_corpus.txt) KiB; one file of $(stat -c %s big/BIG.TXT) bytes $(cat rss_big.txt) KiB"
