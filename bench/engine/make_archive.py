#!/usr/bin/env python3
"""Writes the synthetic game archives of the patch bench: one file of entries packed one
after another, as game archives are, in three versions:

  v1      327 entries, about 302 MB
  v2      the content update: 30 entries changed in places, 22 new ones, about 320 MB
  v3      a hotfix of v2: about 1 MB of one entry rewritten

Entries are either bytes bzip2 cannot shrink (packed media) or text over a small alphabet
(bzip2 keeps about half), so the whole .bz2 is about two thirds of the file.

usage: make_archive.py OUT_DIR [--scale S]   (S < 1 makes everything smaller)
"""
import random
import struct
import sys

MB = 1_000_000


def entry_bytes(rng, size, compressible):
    raw = rng.randbytes(size)
    if not compressible:
        return raw
    # 16 letters and a space: about 4 bits a byte.
    return raw.translate(bytes(b"etaoinshrdlucmfw "[i % 17] for i in range(256)))


def pack(entries):
    out = bytearray()
    out += struct.pack("<4sI", b"PAK1", len(entries))
    for name, data in entries:
        out += struct.pack("<H", len(name)) + name + struct.pack("<Q", len(data))
        out += data
    return bytes(out)


def main():
    out = sys.argv[1]
    scale = float(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--scale" else 1.0
    rng = random.Random(2025)
    count = 327
    target = 302 * MB * scale
    sizes = [rng.randint(1, 1000) for _ in range(count)]
    total = sum(sizes)
    entries = []
    for i, s in enumerate(sizes):
        size = max(1, int(s * target / total))
        entries.append((b"entry%04d" % i, entry_bytes(rng, size, i % 5 >= 2)))
    with open(f"{out}/v1.pak", "wb") as f:
        f.write(pack(entries))

    # The content update: 30 entries get a few rewritten stretches, 22 new ones come in.
    v2 = list(entries)
    for i in rng.sample(range(count), 30):
        name, data = v2[i]
        data = bytearray(data)
        for _ in range(3):
            at = rng.randrange(len(data))
            n = min(len(data) - at, int(60_000 * scale) + 1)
            data[at:at + n] = entry_bytes(rng, n, i % 5 >= 2)
        v2[i] = (name, bytes(data))
    new_total = 18 * MB * scale
    for j in range(22):
        v2.insert(rng.randrange(len(v2)), (b"new%04d" % j, entry_bytes(rng, int(new_total / 22), j % 5 >= 2)))
    with open(f"{out}/v2.pak", "wb") as f:
        f.write(pack(v2))

    # The hotfix: about 1 MB of one text entry rewritten.
    v3 = list(v2)
    alphabet = set(b"etaoinshrdlucmfw ")
    text = [i for i, (name, data) in enumerate(v3) if set(data[:4096]) <= alphabet]
    k = max(text, key=lambda i: len(v3[i][1]))
    name, data = v3[k]
    data = bytearray(data)
    n = int(MB * scale)
    at = rng.randrange(len(data) - n)
    data[at:at + n] = entry_bytes(rng, n, True)
    v3[k] = (name, bytes(data))
    with open(f"{out}/v3.pak", "wb") as f:
        f.write(pack(v3))


if __name__ == "__main__":
    main()
