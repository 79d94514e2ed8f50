#!/usr/bin/env python3
"""Runs `ispsim --shell` on a pseudo-terminal as a person would: waits for the
prompt, types a few lines, ends with the escape key (Ctrl-]) and checks that
the terminal's settings are restored.

usage: ispsim_pty_check.py [--runner R] ISPSIM
"""
import argparse
import os
import pty
import select
import sys
import termios
import time

ap = argparse.ArgumentParser()
ap.add_argument("--runner", default="")
ap.add_argument("ispsim")
args = ap.parse_args()
# The runner is a command of its own words as CMake passes a list: separated
# by ';' (the sanitizer build's runner sets the environment, then emulates).
runner = [w for w in args.runner.split(";") if w]
cmd = runner + [args.ispsim, "--quiet", "--shell"]

master, slave = pty.openpty()
before = termios.tcgetattr(slave)
pid = os.fork()
if pid == 0:
    os.setsid()
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    os.close(master)
    os.execvp(cmd[0], cmd)

buf = b""


def read_until(needle, seconds=120):
    global buf
    end = time.time() + seconds
    while needle not in buf and time.time() < end:
        r, _, _ = select.select([master], [], [], 0.5)
        if r:
            try:
                buf += os.read(master, 4096)
            except OSError:
                break
    return needle in buf


def fail(why):
    print(why)
    print(buf.decode("latin-1"))
    sys.exit(1)


if not read_until(b"Ctrl-] ends"):
    fail("no banner")
for line, want in ((b"0x10\r", b"value = 16 = 0x10\r\n->"), (b"help h\r", b"parameter: n is null or 0"),
                   (b"\x1b[A\x1b[A\r", b"value = 16 = 0x10\r\n->")):
    buf = b""
    os.write(master, line)
    if not read_until(want):
        fail("typed %r, no %r" % (line, want))
# While the terminal is raw, nothing is echoed locally: the echo is the firmware's.
buf = b""
os.write(master, b"\x1d")
if not read_until(b"shell detached"):
    fail("escape key did not end the shell")
_, status = os.waitpid(pid, 0)
if os.WEXITSTATUS(status) != 0:
    fail("exit status %d" % os.WEXITSTATUS(status))
if termios.tcgetattr(slave) != before:
    fail("terminal settings not restored")
print("ok")
