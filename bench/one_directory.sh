#!/usr/bin/env bash
# Many files in one directory: adds N small files (default 70000) to an archive, once by
# the mask '*.*' and once by 10000 names as a shell hands them over, then extracts them all
# into one fresh directory. The directory listings' steps for one entry cost the same
# whatever the directory's size, so each time must grow with N, not with N squared: run it
# with two sizes and compare. The same files are also extracted from 70 directories of
# their own: the one directory is to take at most 1.5 times as long.
#   bench/one_directory.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
count=${1:-70000}

build=$root/build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMEKZO_BENCH=ON -DMEKZO_STATIC=ON >/dev/null
cmake --build "$build" -j 6 --target mekzo >/dev/null
mekzo=$build/mekzo

work=$root/build/bench-one-directory
rm -rf "$work"
mkdir -p "$work/files"
python3 - "$work/files" "$count" <<'PY'
import os, sys
dir, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(dir, "F%06d.TXT" % i), "w") as f:
        f.write("file %d\n" % i)
PY

python3 - "$work/tree" "$work/files" <<'PY'
import os, sys
tree, files = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(files))
per = -(-len(names) // 70)
for d in range(70):
    os.makedirs(os.path.join(tree, "D%02d" % d))
    for name in names[d * per:(d + 1) * per]:
        os.link(os.path.join(files, name), os.path.join(tree, "D%02d" % d, name))
PY

timed() {  # label, then the command
  local label=$1
  shift
  /usr/bin/time -f "$label: %e s" "$@" >/dev/null
}
seconds() {  # the elapsed seconds of the command
  /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1
}
cd "$work/files"
timed "add $count files by '*.*'" "$mekzo" -A ../all.mkz '*.*'
files=(F*.TXT)
names=("${files[@]:0:10000}")
timed "add ${#names[@]} files by name" "$mekzo" -A ../named.mkz "${names[@]}"
cd "$work"
mkdir out
one=$(seconds "$mekzo" -E all.mkz 'out/*.*')
echo "extract $count files into one directory: $one s"
[ "$(ls out | wc -l)" = "$count" ] || { echo "bench: not every file was extracted" >&2; exit 1; }
(cd tree && "$mekzo" -A -R ../tree.mkz '*.*' >/dev/null)
mkdir spread
many=$(seconds "$mekzo" -E -R tree.mkz spread/)
echo "extract the same files into 70 directories: $many s; one directory / 70: $(python3 -c "print(f'{$one / $many:.2f}')")"
[ "$(find spread -type f | wc -l)" = "$count" ] || { echo "bench: not every file was extracted" >&2; exit 1; }
