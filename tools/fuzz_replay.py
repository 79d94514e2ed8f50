#!/usr/bin/env python3
"""Replay files of the booted fuzz targets (fuzz/booted.h, fuzz/README.md).

  fuzz_replay.py show FILE
      lists the inputs (index, length, first words)
  fuzz_replay.py split FILE DIR
      writes every input as a file of its own (DIR/in0000, ...)
  fuzz_replay.py cut FILE OUT --match REGEX [-j N] [--timeout S] -- RUNNER...
      cuts the replay to fewer inputs that still stop the target with output
      matching REGEX (a frame of the stack, a line of the report): RUNNER...
      plus a candidate file is run for every try. Tries halves, quarters, ...
      then single inputs, and writes what is left to OUT.
"""
import argparse
import concurrent.futures
import itertools
import os
import re
import struct
import subprocess
import sys
import tempfile

MAGIC = b"ispfw fuzz replay\n"


def read(path):
    data = open(path, "rb").read()
    if not data.startswith(MAGIC) or len(data) < len(MAGIC) + 4:
        sys.exit(f"{path}: not a replay file")
    dropped = struct.unpack_from("<I", data, len(MAGIC))[0]
    at = len(MAGIC) + 4
    inputs = []
    while at + 4 <= len(data):
        n = struct.unpack_from("<I", data, at)[0]
        if at + 4 + n > len(data):
            break
        inputs.append(data[at + 4:at + 4 + n])
        at += 4 + n
    return dropped, inputs


def write(path, inputs, dropped=0):
    with open(path, "wb") as f:
        f.write(MAGIC + struct.pack("<I", dropped))
        for i in inputs:
            f.write(struct.pack("<I", len(i)) + i)


def show(args):
    dropped, inputs = read(args.file)
    if dropped:
        print(f"(the run's first {dropped} inputs not kept)")
    for k, i in enumerate(inputs):
        words = " ".join(f"{w:08x}" for w in struct.unpack_from(f"<{min(len(i) // 4, 6)}I", i))
        print(f"{k:5d} {len(i):6d}  {words}")


def split(args):
    _, inputs = read(args.file)
    os.makedirs(args.dir, exist_ok=True)
    for k, i in enumerate(inputs):
        with open(os.path.join(args.dir, f"in{k:04d}"), "wb") as f:
            f.write(i)


def cut(args):
    dropped, inputs = read(args.file)
    pattern = re.compile(args.match)
    tmp = tempfile.mkdtemp(prefix="replay-cut-")
    counter = itertools.count(1)

    def stops(cand):
        path = os.path.join(tmp, f"try{next(counter)}")
        write(path, cand, dropped)
        try:
            r = subprocess.run(args.runner + [path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=args.timeout)
            out = r.stdout.decode(errors="replace")
            ok = r.returncode != 0 and pattern.search(out) is not None
        except subprocess.TimeoutExpired:
            ok = False
        os.unlink(path)
        return ok

    if not stops(inputs):
        sys.exit("the replay does not stop the target as REGEX says")
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=args.j)
    n = 2
    while len(inputs) >= 2:
        size = (len(inputs) + n - 1) // n
        chunks = [(k, min(k + size, len(inputs))) for k in range(0, len(inputs), size)]
        # Without one chunk (complements) first: what stays is most of it.
        cands = [inputs[:a] + inputs[b:] for a, b in chunks]
        found = None
        for cand, ok in zip(cands, pool.map(stops, cands)):
            if ok:
                found = cand
                break
        if found is not None:
            inputs = found
            n = max(n - 1, 2)
            print(f"{len(inputs)} inputs", file=sys.stderr)
            write(args.out, inputs, dropped)
            continue
        if n >= len(inputs):
            break
        n = min(2 * n, len(inputs))
    write(args.out, inputs, dropped)
    print(f"{len(inputs)} inputs left, {counter[0]} runs: {args.out}", file=sys.stderr)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("show")
    s.add_argument("file")
    s.set_defaults(fn=show)
    s = sub.add_parser("split")
    s.add_argument("file")
    s.add_argument("dir")
    s.set_defaults(fn=split)
    s = sub.add_parser("cut")
    s.add_argument("file")
    s.add_argument("out")
    s.add_argument("--match", required=True)
    s.add_argument("-j", type=int, default=1)
    s.add_argument("--timeout", type=float, default=600)
    s.add_argument("runner", nargs="+")
    s.set_defaults(fn=cut)
    args = p.parse_args()
    args.fn(args)


if __name__ == "__main__":
    main()
