#!/usr/bin/env bash
# Packs the corpus and the synthetic inputs with Mekzo (mekzo -A into a new archive, the
# release program) and with gzip -6 and gzip -9, and prints side by side the mean times,
# the time ratios, the output sizes and Mekzo's peak resident memory.
# Targets: the corpus in no more time than gzip -6; every synthetic input in no more time
# than gzip -9; peak memory under 64 MiB.
#   bench/pack.sh            everything
#   bench/pack.sh --quick    without the 200 MiB input
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/setup.sh bench
# The corpus: MEKZO_CORPUS, by default ../shared/corpus; empty for synthetic inputs only.
corpus=$(scripts/corpus.sh)

build=$root/build/bench
# Linked statically: a short run does not wait for the dynamic loader.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMEKZO_BENCH=ON -DMEKZO_STATIC=ON >/dev/null
cmake --build "$build" -j 6 --target mekzo make_inputs >/dev/null
mekzo=$build/mekzo

inputs=$root/build/bench-inputs
out=$root/build/bench-out
mkdir -p "$out"
rm -f "$out"/*.mkz "$out"/*.MKZ
if [ ! -f "$inputs/mixed-text" ]; then
  echo "making the synthetic inputs in $inputs"
  "$build/bench/make_inputs" "$inputs" ${corpus:+"$corpus"}
fi

# name|kind|files...   kind: corpus (against gzip -6) or synthetic (against gzip -9)
rows=()
if [ -n "$corpus" ]; then
  all=()
  for f in "$corpus"/*; do
    [ "$(basename "$f")" = README.md ] && continue
    rows+=("$(basename "$f")|corpus|$f")
    all+=("$f")
  done
  rows+=("corpus (one run)|corpus|${all[*]}")
else
  echo "run without the corpus (MEKZO_CORPUS is empty): synthetic inputs only"
fi
for name in zeros random two-letters pattern mixed-text; do
  [ "$name" = mixed-text ] && [ $quick = 1 ] && continue
  rows+=("$name|synthetic|$inputs/$name")
done

results=$out/results.txt
: >"$results"
for row in "${rows[@]}"; do
  IFS='|' read -r name kind files <<<"$row"
  bytes=$(cat $files | wc -c)
  if [ "$bytes" -gt 50000000 ]; then runs=(--runs 3); else runs=(--warmup 2 --min-runs 10); fi
  echo "== $name"
  # All three through the shell, whose start hyperfine takes out of the times; every
  # Mekzo run makes a new archive (M.MKZ: a new file gets its DOS name as written).
  hyperfine "${runs[@]}" --export-json "$out/run.json" --style none --prepare "rm -f $out/M.MKZ" \
    "$mekzo -A $out/M.MKZ $files > /dev/null" \
    "gzip -6 -c $files > $out/g6.gz" \
    "gzip -9 -c $files > $out/g9.gz" >/dev/null
  rm -f "$out/M.MKZ"
  rss=$(/usr/bin/time -v "$mekzo" -A "$out/M.MKZ" $files 2>&1 >/dev/null | awk -F: '/Maximum resident/ {print $2}')
  python3 - "$out/run.json" "$name" "$kind" "$bytes" "$rss" \
    "$(wc -c <"$out/M.MKZ")" "$(wc -c <"$out/g6.gz")" "$(wc -c <"$out/g9.gz")" >>"$results" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
m, g6, g9 = (r["mean"] for r in runs)
name, kind, size, rss, ms, g6s, g9s = sys.argv[2:9]
print("|".join([name, kind, size, f"{m:.4f}", f"{g6:.4f}", f"{g9:.4f}", rss.strip(), ms.strip(), g6s.strip(), g9s.strip()]))
EOF
done

python3 - "$results" <<'EOF'
import sys
rows = [l.rstrip("\n").split("|") for l in open(sys.argv[1]) if l.strip()]
head = ("input", "bytes", "mekzo s", "gzip-6 s", "gzip-9 s", "m/g6", "m/g9",
        "mekzo bytes", "gzip-6 bytes", "gzip-9 bytes", "peak RSS MiB", "target")
table, failed = [], False
for name, kind, size, m, g6, g9, rss, ms, g6s, g9s in rows:
    m, g6, g9 = float(m), float(g6), float(g9)
    rss_mib = int(rss) / 1024
    limit = g6 if kind == "corpus" else g9
    ok = m <= limit and rss_mib < 64
    failed |= not ok
    target = ("<= gzip-6" if kind == "corpus" else "<= gzip-9") + (" ok" if ok else " MISSED")
    table.append((name, size, f"{m:.4f}", f"{g6:.4f}", f"{g9:.4f}", f"{m / g6:.2f}", f"{m / g9:.2f}",
                  ms, g6s, g9s, f"{rss_mib:.1f}", target))
widths = [max(len(str(r[i])) for r in table + [head]) for i in range(len(head))]
for r in [head] + table:
    print("  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(r, widths))))
print("\nall targets met" if not failed else "\nsome targets missed")
EOF
