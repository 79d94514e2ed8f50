#!/usr/bin/env python3
"""Runs `ispsim --quiet --shell` with typed input from a pipe and compares the
console transcript with a golden file.

usage: ispsim_shell_check.py [--runner R] ISPSIM INPUT GOLDEN
"""
import argparse
import difflib
import subprocess
import sys

ap = argparse.ArgumentParser()
ap.add_argument("--runner", default="")
ap.add_argument("ispsim")
ap.add_argument("input")
ap.add_argument("golden")
args = ap.parse_args()
# The runner is a command of its own words as CMake passes a list: separated
# by ';' (the sanitizer build's runner sets the environment, then emulates).
runner = [w for w in args.runner.split(";") if w]
cmd = runner + [args.ispsim, "--quiet", "--shell"]
with open(args.input, "rb") as f:
    res = subprocess.run(cmd, stdin=f, capture_output=True, timeout=600)
out = res.stdout.decode("latin-1")
transcript = out.split("---- ispsim summary ----")[0]
with open(args.golden, encoding="latin-1", newline="") as f:
    golden = f.read()
if res.returncode != 0 or transcript != golden:
    sys.stdout.writelines(difflib.unified_diff(golden.splitlines(True), transcript.splitlines(True),
                                               "golden", "ispsim"))
    print("exit status %d" % res.returncode)
    sys.exit(1)
