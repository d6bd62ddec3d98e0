#!/usr/bin/env python3
"""Writes the benchmark tree: 10,000 files of 1-20 KB in 100 directories, each a run of
lines taken from the corpus's text files with a few bytes changed. make_tree.py DIR CORPUS.
The same bytes on every run (a fixed seed)."""
import os
import random
import sys

out, corpus = sys.argv[1], sys.argv[2]
rng = random.Random(18)
text = b""
for name in sorted(os.listdir(corpus)):
    if name.endswith(".txt") or name in ("html", "urls.10K", "kppkn.gtb"):
        with open(os.path.join(corpus, name), "rb") as f:
            text += f.read()
for d in range(100):
    sub = os.path.join(out, "d%02d" % d)
    os.makedirs(sub, exist_ok=True)
    for i in range(100):
        size = rng.randint(1024, 20 * 1024)
        start = rng.randrange(0, len(text) - size)
        data = bytearray(text[start:start + size])
        for _ in range(size // 512):
            data[rng.randrange(size)] = rng.randrange(256)
        with open(os.path.join(sub, "f%04d.txt" % (d * 100 + i)), "wb") as f:
            f.write(data)
