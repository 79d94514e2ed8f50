#!/usr/bin/env python3
"""Checks that the firmware links no host C library function.

Reads the symbol tables (nm) of the firmware's static libraries and lists
every symbol that an object outside the CPU port (src/rtos/arch/host/, the
only firmware code that may use the host) references but no firmware object
defines, other than the allowlisted ones below. Exit status 1 when there are
any.

usage: check_fw_symbols.py --build-dir DIR [--nm NM] [LIBRARY.a ...]
Without libraries, every libfw_*.a under DIR is read. DIR must hold the
build's compile_commands.json, which tells which archive members the CPU port
compiled.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys

PORT_DIR = "src/rtos/arch/host/"

# Functions the firmware may take from outside itself, and why. Everything
# here is a pure function of its arguments (no heap, files, locale, clock or
# hidden state), which the ARM image gets from its toolchain's libraries.
ALLOWED = {}


def allow(reason, names):
    for name in names.split():
        ALLOWED[name] = reason


allow("memory functions the compiler itself emits calls to (structure copies, "
      "clearing, comparisons), even in freestanding code",
      "memcpy memset memmove memcmp")
allow("<cstring> functions the firmware calls (an allowed header); reentrant, "
      "no locale. Not allowed: strtok (hidden state), strcoll/strxfrm (locale), "
      "strerror (locale, static buffer), strdup (heap), POSIX additions such as "
      "strnlen (not in <cstring>, and not declared by the ARM toolchain's C library)",
      "strlen memchr strchr strrchr strstr strcspn strcmp strncmp strncpy")
allow("64-bit integer division on a 32-bit core (libgcc; __aeabi_ldivmod and "
      "__aeabi_uldivmod on ARM): the compiler picks among these by the "
      "expression, so the whole family is allowed",
      "__divdi3 __udivdi3 __moddi3 __umoddi3 __divmoddi4 __udivmoddi4")
allow("population count without a popcount instruction (libgcc), from "
      "__builtin_popcount", "__popcountsi2")
allow("<cmath>: integer and fraction parts of a double, used by the print "
      "engines' floating-point conversions", "modf")
allow("<cmath>: exponential and base-2 logarithm, used by the block algorithm "
      "cores' filter weights and radial steps (the ARM toolchain's libm has both)", "exp log2")
allow("<cmath>: sine and cosine of the OIS hall accuracy circle (the ARM toolchain's libm has "
      "them; the compiler merges the sine and cosine of one angle into sincos)", "sin cos sincos")
allow("<cmath>: powers of two of the AE exposure compensation and the natural logarithm of the "
      "AE exposure difference (the ARM toolchain's libm has both)", "pow log")
allow("mbed TLS MD5 (the design's one library dependency, Debian libmbedtls-dev:i386, "
      "linked statically into the image; the ARM image takes the same module built for the core), "
      "used by the OIS controller's flash digests",
      "mbedtls_md5_init mbedtls_md5_free mbedtls_md5_starts_ret mbedtls_md5_update_ret "
      "mbedtls_md5_finish_ret")

UNDEFINED_TYPES = {"U", "w", "v"}
WEAK_UNDEFINED_TYPES = {"w", "v"}


def optional_link(name):
    """A weak reference that may stay unresolved: it becomes null at link time.
    Accepted for the linker's bounds of the firmware's own sections and for
    firmware functions of modules not linked (C++ names outside the C++
    runtime); a weak C name could still bind to a host library function."""
    if re.match(r"^__(start|stop)_[A-Za-z_][A-Za-z0-9_]*$", name):
        return True
    return name.startswith("_Z") and not re.match(r"^_Z(St|NSt|NKSt|nw|na|dl|da|TI|TV|TS)", name)


def port_members(build_dir, src_root):
    """(target, member) pairs that the CPU port compiled, and all members."""
    path = os.path.join(build_dir, "compile_commands.json")
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    port = set()
    others = set()
    pattern = re.compile(r"CMakeFiles/([^/\s]+)\.dir/\S+?\.o\b")
    for e in entries:
        m = pattern.search(e.get("output", "")) or pattern.search(e.get("command", ""))
        if not m:
            continue
        out = e.get("output") or m.group(0)
        key = (m.group(1), os.path.basename(out))
        src = os.path.relpath(os.path.join(e.get("directory", ""), e["file"]), src_root)
        if src.startswith(PORT_DIR):
            port.add(key)
        else:
            others.add(key)
    clash = port & others
    if clash:
        sys.exit("check_fw_symbols: port objects share a name with other objects: %s"
                 % ", ".join("%s:%s" % k for k in sorted(clash)))
    return port


def read_symbols(nm, lib):
    """[(member, type, name)] of one static library."""
    out = subprocess.run([nm, "-A", "--format=posix", lib], check=True,
                         capture_output=True, text=True).stdout
    syms = []
    for line in out.splitlines():
        m = re.match(r"^.*\[([^\]]+)\]: (\S+) (\S)", line)
        if m:
            syms.append((m.group(1), m.group(3), m.group(2)))
    return syms


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                             capture_output=True, text=True).stdout.splitlines()
        return dict(zip(names, out))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--nm", default="nm")
    ap.add_argument("libraries", nargs="*")
    args = ap.parse_args()
    src_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    libs = args.libraries or sorted(glob.glob(os.path.join(args.build_dir, "**", "libfw_*.a"),
                                              recursive=True))
    if not libs:
        sys.exit("check_fw_symbols: no firmware libraries under %s" % args.build_dir)
    port = port_members(args.build_dir, src_root)

    defined = set()
    wanted = {}  # name -> set of "library:member" that reference it
    strong = set()  # names referenced other than weakly
    objects = 0
    for lib in libs:
        target = re.sub(r"^lib|\.a$", "", os.path.basename(lib))
        members = set()
        for member, kind, name in read_symbols(args.nm, lib):
            members.add(member)
            if kind not in UNDEFINED_TYPES:
                defined.add(name)
            elif (target, member) not in port:
                wanted.setdefault(name, set()).add("%s:%s" % (os.path.basename(lib), member))
                if kind not in WEAK_UNDEFINED_TYPES:
                    strong.add(name)
        objects += len([m for m in members if (target, m) not in port])

    unresolved = sorted(n for n in wanted if n not in defined)
    optional = [n for n in unresolved if n not in strong and optional_link(n)]
    outside = [n for n in unresolved if n not in optional]
    offenders = [n for n in outside if n not in ALLOWED]
    if offenders:
        names = demangle(offenders)
        print("The firmware references %d function(s) or object(s) it does not define and "
              "that are not allowed (host C library?):" % len(offenders))
        for n in offenders:
            print("  %s   (%s)" % (names[n], ", ".join(sorted(wanted[n]))))
        print("Fix the code (firmware uses only its own services), or, for a pure function "
              "the ARM toolchain provides, allow it with a reason in %s." % os.path.relpath(__file__, src_root))
        return 1
    print("check_fw_symbols: %d libraries, %d objects outside the CPU port; from outside the "
          "firmware only: %s" % (len(libs), objects, " ".join(outside)))
    if optional:
        names = demangle(optional)
        print("optional links left unresolved (weak): %s" % ", ".join(names[n] for n in optional))
    return 0


if __name__ == "__main__":
    sys.exit(main())
