#!/usr/bin/env bash
# Packing and extraction side by side in one run, on all cores and on one (taskset),
# against gzip -6, libdeflate-gzip -6 and zstd -3, with Mekzo's peak memory, over three
# workloads made the same way on every run: the corpus, a tree of 10,000 files of
# 1-20 KB (bench/make_tree.py) and one file of 200 MiB (make_inputs' mixed text).
# The peers pack each file into its own output beside it, as a user runs them; they
# decompress the same way.
#   bench/speed.sh                     everything
#   bench/speed.sh --quick             without the 200 MiB file
#   MEKZO_BEFORE=path/to/mekzo bench/speed.sh   adds an older build's rows to the same run
#   MEKZO_ONE_CORE=N bench/speed.sh    the core of the one-core rows (default: the first allowed)
# Targets: the tree packed on all cores in at most 0.5x the time of libdeflate-gzip -6 and
# on one core in at most 1.0x of gzip -6; the corpus on all cores in at most 1.0x of
# libdeflate-gzip -6; peak memory of packing on all cores under 64 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# The peers are the benchmarks' alone: installed with their set-up, never for a build.
scripts/setup.sh bench
for tool in hyperfine gzip libdeflate-gzip zstd taskset /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing"; exit 1; }
done

build=$root/build/bench
# Linked statically: a short run does not wait for the dynamic loader.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMEKZO_BENCH=ON -DMEKZO_STATIC=ON >/dev/null
cmake --build "$build" -j 6 --target mekzo make_inputs >/dev/null
mekzo=$build/mekzo
before=${MEKZO_BEFORE:-}
[ -n "$before" ] && before=$(realpath "$before")
# One core: MEKZO_ONE_CORE, by default the first this run may use.
one="taskset -c ${MEKZO_ONE_CORE:-$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')}"

# The corpus: MEKZO_CORPUS, by default ../shared/corpus.
corpus=$(scripts/corpus.sh)
[ -n "$corpus" ] || { echo "bench: the corpus is needed"; exit 1; }
inputs=$root/build/bench-inputs
w=$root/build/bench-speed
mkdir -p "$inputs"
[ -f "$inputs/mixed-text" ] || "$build/bench/make_inputs" "$inputs" "$corpus"
[ -d "$inputs/tree" ] || python3 bench/make_tree.py "$inputs/tree" "$corpus"

rm -rf "$w"
mkdir -p "$w/src/corpus" "$w/src/large"
for f in "$corpus"/*; do [ "$(basename "$f")" = README.md ] || cp "$f" "$w/src/corpus/"; done
# -L: inputs that are links to another tree are copied, never written through.
cp -rL "$inputs/tree" "$w/src/tree"
[ $quick = 1 ] || ln "$inputs/mixed-text" "$w/src/large/mixed.txt" 2>/dev/null || cp "$inputs/mixed-text" "$w/src/large/mixed.txt"
loads=(corpus tree)
[ $quick = 1 ] || loads+=(large)

# Times every command of "-n NAME --prepare PREP COMMAND" groups in rounds: each round runs
# each command once, beginning one command further on than the round before, and the
# results join into one hyperfine file ($1). On this shared machine a processor's speed
# drifts by a fifth within minutes: five runs of one command and then five of the next
# would compare two moments, where rounds compare the commands in each moment alike.
# The first $warmup rounds are not counted.
timed_rounds() {
  local out=$1; shift
  local groups=("$@") n=$(($# / 5)) r g at
  local parts=()
  for ((r = 0; r < warmup + rounds; r++)); do
    local order=()
    for ((g = 0; g < n; g++)); do
      at=$(((g + r) % n * 5))
      order+=("${groups[@]:at:5}")
    done
    hyperfine --runs 1 --style none --export-json "$out.$r" "${order[@]}" >/dev/null
    [ "$r" -lt "$warmup" ] || parts+=("$out.$r")
  done
  # The first round has the commands in the order given: the rows keep it.
  python3 - "$out" "$out.0" "${parts[@]}" <<'PY'
import json, statistics, sys
out, first, parts = sys.argv[1], sys.argv[2], sys.argv[3:]
runs = {r["command"]: [] for r in json.load(open(first))["results"]}
for part in parts:
    for r in json.load(open(part))["results"]:
        runs[r["command"]].append(r)
results = []
for name, rs in runs.items():
    times = [r["times"][0] for r in rs]
    results.append({"command": name, "times": times, "median": statistics.median(times),
                    "user": statistics.median(r["user"] for r in rs),
                    "system": statistics.median(r["system"] for r in rs)})
json.dump({"results": results}, open(out, "w"))
PY
  rm -f "$out".*
}

# The rows of Mekzo, and of the older build when there is one, on all cores and on one:
# "-n NAME --prepare PREP COMMAND" groups in `rows`, each command `ARGS` run in `DIR`.
mekzo_rows() {
  local prep=$1 dir=$2 args=$3 name bin
  rows=()
  for name in mekzo before; do
    if [ $name = mekzo ]; then bin=$mekzo; else bin=$before; fi
    [ -n "$bin" ] || continue
    rows+=(-n "$name all" --prepare "$prep" "cd $dir && $bin $args >/dev/null"
           -n "$name one" --prepare "$prep" "cd $dir && $one $bin $args >/dev/null")
  done
}

results=$w/results.txt
: >"$results"
for load in "${loads[@]}"; do
  echo "== $load" >&2
  src=$w/src/$load
  # The files as a shell pattern: a list of 10,000 names is too long for one argument.
  if [ "$load" = tree ]; then list='*/*'; else list='*'; fi
  arc=${load^^}.MKZ
  bytes=$(cd "$src" && cat $list | wc -c)
  # Seven rounds of the large file too: the peers' times on it swing by a factor of two
  # between runs (libdeflate-gunzip's system time from 0.2 to 0.9 s).
  rounds=7
  if [ "$bytes" -gt 50000000 ]; then warmup=0; else warmup=1; fi
  # The peers' own copies, and their outputs to decompress.
  for peer in gz lgz zst; do cp -rL "$src" "$w/$peer-$load"; done
  cp -rL "$src" "$w/lgz-out-$load" && (cd "$w/lgz-out-$load" && libdeflate-gzip -6 -f $list)
  cp -rL "$src" "$w/zst-out-$load" && (cd "$w/zst-out-$load" && zstd -3 -q -f --rm $list)
  gzlist="$list.gz"
  zstlist="$list.zst"

  # Packing: a new archive each run.
  mekzo_rows "rm -f $w/P.MKZ && sync" "$src" "-A -R ../../P.MKZ '*.*'"
  pack=("${rows[@]}"
        -n "gzip -6" --prepare "find $w/gz-$load -name '*.gz' -delete && sync" "cd $w/gz-$load && gzip -6 -k -f $list"
        -n "libdeflate-gzip -6" --prepare "find $w/lgz-$load -name '*.gz' -delete && sync" "cd $w/lgz-$load && libdeflate-gzip -6 -k -f $list"
        -n "zstd -3" --prepare "find $w/zst-$load -name '*.zst' -delete && sync" "cd $w/zst-$load && zstd -3 -q -k -f $list")
  # Each run starts after a sync: none pays for writing back what the run before it left.
  timed_rounds "$w/pack-$load.json" "${pack[@]}"

  # Extraction of the same archive into a fresh directory each run. Every run starts
  # after a sync, so that none pays for writing back what the run before it left.
  (cd "$src" && $mekzo -A -R ../../$arc '*.*' >/dev/null)
  mx="rm -rf $w/mx && mkdir $w/mx && sync"
  mekzo_rows "$mx" "$w" "-E -R $arc mx/"
  unpack=("${rows[@]}"
          -n "gzip -6" --prepare "rm -rf $w/gx && cp -r $w/lgz-out-$load $w/gx && sync" "cd $w/gx && gzip -d -k -f $gzlist"
          -n "libdeflate-gzip -6" --prepare "rm -rf $w/gx && cp -r $w/lgz-out-$load $w/gx && sync" "cd $w/gx && libdeflate-gunzip -k -f $gzlist"
          -n "zstd -3" --prepare "rm -rf $w/zx && cp -r $w/zst-out-$load $w/zx && sync" "cd $w/zx && zstd -d -q -k -f $zstlist")
  timed_rounds "$w/unpack-$load.json" "${unpack[@]}"

  # What was extracted is what was packed.
  rm -rf "$w/mx" && mkdir "$w/mx" && (cd "$w" && $mekzo -E -R $arc mx/ >/dev/null)
  [ "$(cd "$w/mx" && find . -type f | wc -l)" = "$(cd "$src" && find . -type f | wc -l)" ] ||
    { echo "bench: extraction of $load lost files" >&2; exit 1; }

  # Peak memory.
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  rm -f "$w/P.MKZ"; pa=$(cd "$src" && peak $mekzo -A -R ../../P.MKZ '*.*')
  rm -f "$w/P.MKZ"; po=$(cd "$src" && peak $one $mekzo -A -R ../../P.MKZ '*.*')
  rm -rf "$w/mx" && mkdir "$w/mx"; ea=$(cd "$w" && peak $mekzo -E -R $arc mx/)
  rm -rf "$w/mx" && mkdir "$w/mx"; eo=$(cd "$w" && peak $one $mekzo -E -R $arc mx/)
  sizes="$(wc -c <"$w/$arc") $(cd "$w/lgz-out-$load" && cat $gzlist | wc -c) $(cd "$w/zst-out-$load" && cat $zstlist | wc -c)"
  echo "$load $bytes $pa $po $ea $eo $sizes" >>"$results"
  rm -rf "$w/gz-$load" "$w/lgz-$load" "$w/zst-$load" "$w/gx" "$w/zx" "$w/mx"
done

python3 - "$w" "$results" <<'EOF'
import json, sys
w, results = sys.argv[1], sys.argv[2]
for line in open(results):
    load, size, pa, po, ea, eo, ms, gs, zs = line.split()
    pack = {r["command"]: r for r in json.load(open(f"{w}/pack-{load}.json"))["results"]}
    unpack = {r["command"]: r for r in json.load(open(f"{w}/unpack-{load}.json"))["results"]}
    print(f"\n{load}: {int(size):,} bytes; archive {int(ms):,}, libdeflate-gzip -6 {int(gs):,}, zstd -3 {int(zs):,} bytes")
    print(f"  peak memory of mekzo: packing {int(pa)/1024:.1f} MiB all cores, {int(po)/1024:.1f} MiB one core; "
          f"extraction {int(ea)/1024:.1f} / {int(eo)/1024:.1f} MiB")
    lg_p, lg_u = pack["libdeflate-gzip -6"]["median"], unpack["libdeflate-gzip -6"]["median"]
    g_p = pack["gzip -6"]["median"]
    # Besides the ratio of the medians, the median of the ratios within each round, and
    # the rounds' range of them: how far one moment of the machine moves a ratio.
    def rounds(runs, peer):
        ratios = sorted(a / b for a, b in zip(runs, peer))
        return ratios[len(ratios) // 2], ratios[0], ratios[-1]
    print(f"  {'':20} {'pack s':>8} {'/gzip':>6} {'/libdefl':>8} {'extract s':>9} {'/libdefl':>8}"
          f"  {'in rounds: pack /gzip, /libdefl; extract /libdefl (lowest-highest)'}")
    for name in pack:
        p, u = pack[name]["median"], unpack[name]["median"]
        pg = rounds(pack[name]["times"], pack["gzip -6"]["times"])
        pl = rounds(pack[name]["times"], pack["libdeflate-gzip -6"]["times"])
        ul = rounds(unpack[name]["times"], unpack["libdeflate-gzip -6"]["times"])
        print(f"  {name:20} {p:8.3f} {p/g_p:6.2f} {p/lg_p:8.2f} {u:9.3f} {u/lg_u:8.2f}"
              f"  {pg[0]:.2f} ({pg[1]:.2f}-{pg[2]:.2f}), {pl[0]:.2f} ({pl[1]:.2f}-{pl[2]:.2f});"
              f" {ul[0]:.2f} ({ul[1]:.2f}-{ul[2]:.2f})")
EOF
