#!/usr/bin/env python3
"""Link launcher for programs that contain the firmware.

Runs the link command it is given with a link map added, then fills the
firmware's symbol table into the program (gen_symtab.py). A failure of either
step fails the link, and the half-made program is removed so that the next
build links again.
"""
import os
import subprocess
import sys

cmd = sys.argv[1:]
out = None
for i, arg in enumerate(cmd):
    if arg == "-o" and i + 1 < len(cmd):
        out = cmd[i + 1]
if out is None:
    sys.exit(subprocess.call(cmd))
rc = subprocess.call(cmd + ["-Wl,-Map=" + out + ".map"])
if rc != 0:
    sys.exit(rc)
gen = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_symtab.py")
rc = subprocess.call([sys.executable, gen, out, out + ".map"])
if rc != 0:
    try:
        os.remove(out)
    except OSError:
        pass
sys.exit(rc)
