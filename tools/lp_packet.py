#!/usr/bin/env python3
"""Wraps a relocatable object into a dynamic patch packet ("DP") for the
firmware's live patch, and writes malformed variants for tests.

Packet: "DP", 2 free bytes, u16 CRC over bytes 6..end, 2 free bytes, a
48-byte version string, u32 object offset (68), u32 object length, u32 patch
number, then the object. Fields are little-endian. The CRC is CRC-16 with
polynomial 0x1021, initial value 0, no reflection and no final XOR.

  lp_packet.py OBJECT NUMBER OUT [--version V] [--variants DIR]
"""
import argparse
import os
import struct
import sys

HEAD_LEN = 68


def crc16(data, crc=0):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def build(obj, number, version=b"LP V1.0", flag=b"DP", offset=None, length=None):
    off = HEAD_LEN if offset is None else offset
    ln = len(obj) if length is None else length
    body = version.ljust(48, b"\0")[:48] + struct.pack("<III", off, ln & 0xFFFFFFFF, number) + obj
    tail = b"\0\0" + body          # bytes 6 .. end
    crc = crc16(tail)
    return flag + b"\0\0" + struct.pack("<H", crc) + tail


def variants(obj, number):
    good = build(obj, number)
    out = {}
    out["cut67"] = good[:67]
    out["sp_flag"] = build(obj, number, flag=b"SP")
    bad = bytearray(good)
    bad[100 if len(bad) > 100 else len(bad) - 1] ^= 0x55
    out["crc"] = bytes(bad)
    b23 = bytearray(good)
    b23[2] = 0x12
    b23[3] = 0x34
    out["bytes23"] = bytes(b23)
    out["version"] = build(obj, number, version=b"LP V1.1")
    out["version_tail"] = build(obj, number, version=b"LP V1.0\0trailing")
    out["number0"] = build(obj, 0)
    out["number10000"] = build(obj, 10000)
    out["offset"] = build(obj, number, offset=HEAD_LEN + 4)
    out["length"] = build(obj, number, length=len(obj) - 1)
    out["wrap"] = build(obj, number, offset=0xFFFFFFF0, length=len(obj) + HEAD_LEN + 0x10)
    # The object itself: an executable instead of a relocatable file, and
    # another machine than the one in the header.
    exe = bytearray(obj)
    exe[16:18] = struct.pack("<H", 2)
    out["exec_type"] = build(bytes(exe), number)
    other = bytearray(obj)
    other[18:20] = struct.pack("<H", 40 if other[18] != 40 else 3)
    out["machine"] = build(bytes(other), number)
    # Relocations that read nothing: at offset 0 of a code section of size 0
    # (left unloaded), and one placed at the very end of the code section.
    text, rels = code_and_relocs(obj)
    if text is not None and rels:
        empty = bytearray(obj)
        struct.pack_into("<I", empty, text + 20, 0)
        for off, count in rels:
            for k in range(count):
                info = struct.unpack_from("<I", empty, off + 8 * k + 4)[0]
                struct.pack_into("<II", empty, off + 8 * k, 0, info & ~0xFF)
        out["text_empty"] = build(bytes(empty), number)
        at_end = bytearray(obj)
        size = struct.unpack_from("<I", at_end, text + 20)[0]
        off = rels[0][0]
        info = struct.unpack_from("<I", at_end, off + 4)[0]
        struct.pack_into("<II", at_end, off, size, info & ~0xFF)
        out["none_at_end"] = build(bytes(at_end), number)
    return out


def code_and_relocs(obj):
    """Offset of the first executable section's header, and (file offset,
    entry count) of each REL section that applies to it."""
    shoff, = struct.unpack_from("<I", obj, 32)
    shentsize, shnum = struct.unpack_from("<HH", obj, 46)
    heads = [shoff + i * shentsize for i in range(shnum)]
    text_idx = None
    for i, h in enumerate(heads):
        typ, flags = struct.unpack_from("<II", obj, h + 4)
        if typ == 1 and flags & 0x6 == 0x6:
            text_idx = i
            break
    if text_idx is None:
        return None, []
    rels = []
    for h in heads:
        typ, = struct.unpack_from("<I", obj, h + 4)
        off, size, _link, info, _align, entsize = struct.unpack_from("<IIIIII", obj, h + 16)
        if typ == 9 and info == text_idx and entsize == 8:
            rels.append((off, size // 8))
    return heads[text_idx], rels


def main():
    p = argparse.ArgumentParser()
    p.add_argument("object")
    p.add_argument("number", type=int)
    p.add_argument("out")
    p.add_argument("--version", default="LP V1.0")
    p.add_argument("--variants", help="directory for the malformed variants")
    a = p.parse_args()
    if crc16(b"123456789") != 0x31C3:
        sys.exit("crc16 self-check failed")
    obj = open(a.object, "rb").read()
    with open(a.out, "wb") as f:
        f.write(build(obj, a.number, version=a.version.encode()))
    if a.variants:
        os.makedirs(a.variants, exist_ok=True)
        for name, data in variants(obj, a.number).items():
            with open(os.path.join(a.variants, name + ".bin"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
