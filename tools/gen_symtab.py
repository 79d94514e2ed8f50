#!/usr/bin/env python3
"""Fills the firmware's symbol table into a linked 32-bit program.

The firmware reserves the table as the initialised variable g_stSymbolImage
(the record count, then the records, 20 bytes each) and the names as
g_acSymbolImageNames; g_auwSymbolImageCap holds the capacities of the two
(records, then bytes of names). After the link this tool takes every function and data object that came from a firmware
library (libfw_*.a, told apart by the link map's address ranges), names it as
the shell types it (a C++ name cut to its identifier), and writes the records
and names into the program file in place: no other symbol moves.

A name that several symbols cut to is kept once: a global before a local, then
the lowest address. The others are listed in <program>.symtab-dups.txt; every
kept symbol is listed in <program>.symtab.txt ("name address size type").
Fails (and so fails the link step) when the table or its names do not fit.
"""
import re
import struct
import subprocess
import sys

TABLE = "g_stSymbolImage"
NAMES = "g_acSymbolImageNames"
CAPS = "g_auwSymbolImageCap"
COUNT = 4
RECORD = 20


def read_elf(data):
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        sys.exit("gen_symtab: not a little-endian ELF32 file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    sections = []
    for i in range(shnum):
        f = struct.unpack_from("<10I", data, shoff + i * shentsize)
        sections.append(dict(name=f[0], type=f[1], flags=f[2], addr=f[3], offset=f[4], size=f[5], link=f[6],
                             entsize=f[9]))
    names = sections[shstrndx]
    for s in sections:
        end = data.index(b"\0", names["offset"] + s["name"])
        s["sname"] = data[names["offset"] + s["name"]:end].decode()
    return sections


def read_symbols(data, sections):
    symtab = next((s for s in sections if s["type"] == 2), None)
    if symtab is None:
        sys.exit("gen_symtab: the program has no symbol table")
    strtab = sections[symtab["link"]]
    out = []
    for i in range(symtab["size"] // 16):
        name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", data, symtab["offset"] + i * 16)
        end = data.index(b"\0", strtab["offset"] + name)
        out.append(dict(name=data[strtab["offset"] + name:end].decode(), value=value, size=size,
                        bind=info >> 4, type=info & 15, shndx=shndx))
    return out


MAP_LINE = re.compile(r"^\s*(?:\S+\s+)?0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S*libfw_[^/\s]*\.a)\(([^)]+)\)\s*$")


def firmware_ranges(map_path):
    ranges = []
    with open(map_path, errors="replace") as f:
        for line in f:
            m = MAP_LINE.match(line)
            if m:
                start, size = int(m.group(1), 16), int(m.group(2), 16)
                if size:
                    ranges.append((start, start + size))
    ranges.sort()
    return ranges


def in_ranges(ranges, addr):
    lo, hi = 0, len(ranges)
    while lo < hi:
        mid = (lo + hi) // 2
        if ranges[mid][0] <= addr:
            lo = mid + 1
        else:
            hi = mid
    return lo > 0 and ranges[lo - 1][0] <= addr < ranges[lo - 1][1]


def demangle(names):
    if not names:
        return []
    res = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True, check=True)
    out = res.stdout.split("\n")[:len(names)]
    return out


IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def cut(demangled):
    """The identifier the shell types for a (demangled) link name."""
    text = demangled
    # Drop parameter lists and template arguments at any depth.
    out, depth = [], 0
    for ch in text:
        if ch in "(<":
            depth += 1
        elif ch in ")>":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(ch)
    text = "".join(out).strip()
    text = text.split("::")[-1]
    text = text.split(".")[0]   # compiler suffixes: .cold, .part.0, .constprop.0, .lto_priv
    return text if IDENT.match(text) else None


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_symtab.py PROGRAM LINK_MAP")
    prog, map_path = sys.argv[1], sys.argv[2]
    data = bytearray(open(prog, "rb").read())
    sections = read_elf(data)
    symbols = read_symbols(data, sections)

    def file_offset(name, size):
        """File offset of the defined object `name`, which must lie in initialised data."""
        sym = next((s for s in symbols if s["name"] == name and s["shndx"] != 0), None)
        if sym is None:
            sys.exit("gen_symtab: %s has no %s" % (prog, name))
        sec = next((s for s in sections if s["addr"] <= sym["value"] and sym["value"] + size <= s["addr"] + s["size"]
                    and s["type"] == 1), None)
        if sec is None or sym["size"] < size:
            sys.exit("gen_symtab: %s in %s is not a reservation in initialised data" % (name, prog))
        return sec["offset"] + sym["value"] - sec["addr"], sym["value"]

    caps_off, _ = file_offset(CAPS, 8)
    rec_cap, name_cap = struct.unpack_from("<2I", data, caps_off)
    base_off, _ = file_offset(TABLE, COUNT + rec_cap * RECORD)
    names_off, names_addr = file_offset(NAMES, name_cap)

    ranges = firmware_ranges(map_path)
    picked = [s for s in symbols
              if s["type"] in (1, 2) and s["shndx"] != 0 and s["shndx"] < 0xFF00 and in_ranges(ranges, s["value"])]
    shown = demangle([s["name"] for s in picked])
    by_name = {}
    dropped = []
    for s, d in zip(picked, shown):
        name = cut(d)
        if name is None:
            dropped.append("%s: not an identifier" % d)
            continue
        s["short"] = name
        s["demangled"] = d
        prev = by_name.get(name)
        # A global wins over a local, then the lower address.
        key = (0 if s["bind"] == 1 else 1, s["value"])
        if prev is None or key < (0 if prev["bind"] == 1 else 1, prev["value"]):
            if prev is not None:
                dropped.append("%s 0x%08x: %s kept instead" % (prev["demangled"], prev["value"], d))
            by_name[name] = s
        else:
            dropped.append("%s 0x%08x: %s kept instead" % (d, s["value"], prev["demangled"]))

    kept = sorted(by_name.values(), key=lambda s: s["short"])
    if len(kept) > rec_cap:
        sys.exit("gen_symtab: %d symbols do not fit the table's %d records (raise OS_SYMBOL_IMAGE_RECORDS)"
                 % (len(kept), rec_cap))
    blob = bytearray()
    records = bytearray()
    for s in kept:
        addr = names_addr + len(blob)
        blob += s["short"].encode() + b"\0"
        stype = 3 if s["type"] == 2 else 5
        records += struct.pack("<IIIBBHI", 0, addr, s["value"], stype, 0, 0, s["size"])
    if len(blob) > name_cap:
        sys.exit("gen_symtab: %d bytes of names do not fit the table's %d (raise OS_SYMBOL_IMAGE_NAMES)"
                 % (len(blob), name_cap))
    struct.pack_into("<I", data, base_off, len(kept))
    data[base_off + COUNT:base_off + COUNT + len(records)] = records
    data[names_off:names_off + len(blob)] = blob
    with open(prog, "r+b") as f:
        f.write(data)
    with open(prog + ".symtab.txt", "w") as f:
        for s in kept:
            f.write("%s 0x%08x %d %d\n" % (s["short"], s["value"], s["size"], 3 if s["type"] == 2 else 5))
    with open(prog + ".symtab-dups.txt", "w") as f:
        f.write("\n".join(dropped) + ("\n" if dropped else ""))


if __name__ == "__main__":
    main()
