#!/usr/bin/env python3
"""List every call site of a read that can fail in the firmware tree.

A read that can fail is a call that fetches a value from a bus, a chip's
registers or RAM, an OTP/EEPROM/flash array or a device behind the sensor and
device layers, and answers a status (or a flag) that says whether the value
came. The list is built in three steps:

1. the bus and chip primitives named below (the I2C register helpers, the
   actuator and OIS access layers, the laser platform reads, ...);
2. every function (or function-like macro) whose name says it reads (read,
   Read, Rd, _rd, E2p, otp, eeprom, fuse, VL53L0 getters, gyro reads) and
   that calls, directly or through another such function, one of the
   primitives, an I2C transfer with a read message or a read slot (step 3)
   through a dispatch macro: the drivers' own read
   helpers, OTP/EEPROM readers, RAM readers; and the helpers named
   otherwise that fetch a value for their caller (OTHER_READERS);
3. the operation-table slots through which the sensor, actuator, OIS, laser
   and depth layers hand read values to their callers, called through the
   table (`->i2c_read(`, `->get_real_code(`, ...) or through the layers'
   dispatch macros (`cis_dev_call(sensor, get_otp, ...)`, `OIS_CALL`,
   `VL53L0_API`).

Register accessors of memory-mapped controllers (the I2C controller's own
registers, the ISP blocks) cannot fail and are not listed.

One line per call site: `file:line  callee  enclosing-function` (two calls of
one read on one line are one site, its callee marked `(x2)`). The enclosing
function is found by brace matching on the source with comments and literals
blanked; no compiler is needed.

Usage:
    tools/list_failed_reads.py [--root SRC] [--dir DIR ...] [--callee REGEX]
                               [--readers] [--count]

    --root     the firmware tree (default: src/ next to this script's parent)
    --dir      keep only sites under these directories (relative to the root's
               parent, e.g. src/sensor, or to the root, e.g. sensor); repeatable
    --callee   keep only sites whose callee matches the regular expression
    --readers  list the read functions found (definition site and why) instead
               of the call sites
    --count    print the number of sites per file instead of the sites
"""

import argparse
import os
import re
import signal
import sys

# Bus and chip reads that answer a status and fill an out-parameter (or answer
# the value with a failure flag or preset). Calls of these are always sites.
PRIMITIVES = {
    # I2C register helpers of the bus driver
    'i2c_read_reg', 'i2c_read_8bit_reg', 'i2c_block_read_reg',
    # sensor layer
    'cis_drv_i2c_read', 'cis_drv_read_gain', 'ov_read_fn', 'ov_block_read_fn',
    # actuator / OIS access layers
    'vcm_i2c_read_reg', 'vcm_i2c_read_reg_16bit_data',
    'vcm_i2c_read_16bit_reg_16bit_data', 'vcm_i2c_read_16bit_reg_8bit_data',
    'vcm_i2c_read_16bit_reg_32bit_data', 'vcm_i2c_e2prom_read',
    'ois_i2c_read_reg', 'ois_i2c_read_reg_16bit_data', 'ois_i2c_read_reg_32bit_data',
    'ois_i2c_read_reg_32bit_l_data',
    'ois_i2c_read_16bit_reg_16bit_data', 'ois_i2c_read_16bit_reg_8bit_data',
    'ois_i2c_read_16bit_reg_32bit_data', 'ois_i2c_e2prom_read',
    'lc898122_read', 'lc898122_e2p_read',
    'RamReadA_278', 'RegReadA_278', 'RamRead32A_278', 'E2pRead_278',
    'OIS_RamReadA_278', 'OIS_RegReadA_278', 'OIS_RamRead32A_278', 'OIS_E2pRead_278',
    'RamRead32A', 'CntRd', 'lc898123_io_read', 'lc898123_nvr_read_whole',
    'ram16_read', 'port_read', 'sector_read', 'cal_rd',
    # laser and depth
    'laser_i2c_read_reg', 'laser_i2c_read_reg_block_data',
    'VL53L0_read_byte', 'VL53L0_read_word', 'VL53L0_read_dword', 'VL53L0_read_multi',
    'VL53L0_RdByte', 'VL53L0_RdWord', 'VL53L0_RdDWord', 'VL53L0_ReadMulti',
}

# Names that say a function reads. A function with such a name that reaches a
# primitive (or an I2C transfer with a read message) is a read helper itself.
READER_NAME = re.compile(
    r'(?:read|Read|READ|_rd(?:_|$)|^rd_|Rd(?:[A-Z0-9_]|$)|RdA|E2p|e2p|e2prom|'
    r'otp|OTP|eeprom|EEPROM|fuse|^VL53L0_Get|gyro_read|Gyro.*Read)')

# A message flag that makes a transfer a read (I2C_M_RD, or its value or'ed in).
READ_FLAG = re.compile(r'\bI2C_M_RD\b|flags\s*\|\s*(?:0x0*)?1u?\b')

# Operation-table slots that hand back a value read from a chip or device.
READ_SLOTS = {
    # sensor object
    'i2c_read', 'get_chip_id', 'get_gain', 'get_otp', 'get_otp_info', 'get_version',
    'get_vcm_real_code', 'get_vcm_temperature', 'get_af_sensor_temp', 'get_thermal_meter',
    'get_vcm_code', 'get_mag_check_result', 'get_ois_check_result', 'get_ois_aging_result',
    'get_ois_fw_status', 'get_ois_vibrate_status', 'get_ois_vibrate_count',
    'get_pdaf_module_calib', 'get_sensor_coord_regdata', 'hall_check',
    'gyro_offset_calib', 'hall_calib',
    # sensor template / driver hooks
    'read_otp',
    # actuator
    'get_real_code', 'get_temperature', 'vcm_get_real_code', 'vcm_get_temperature',
    # OIS
    'get_fw_status', 'get_vibrate_status', 'ois_get_check_result', 'ois_get_aging_result',
    'ois_get_fw_status', 'ois_get_vibrate_status', 'ois_get_mag_result',
    'ois_gyro_offset_calib', 'ois_hall_calib', 'ois_hall_check',
    # sensor: the lens codes the aging test starts from (OTP/EEPROM)
    'vcm_aging_enable',
    # laser and depth (the laser's offset, crosstalk, limit and budget getters
    # hand back the API's kept record and read no chip: not listed)
    'get_data', 'get_spad_info', 'get_stop_complete_status', 'wait_status_ready',
}

# Helpers whose names do not say they read, but whose job is to fetch a value
# from a chip (or to answer whether it came) for their caller: their callers
# are sites as those of any read helper are.
OTHER_READERS = {
    # sensor drivers
    'ov8865_module_index': ('src/sensor/ov8865/ov8865.cpp', 'the module index byte at an EEPROM address'),
    'imx286dual_get_pdaf_info': ('src/sensor/imx286dual.cpp', 'the phase-detection byte'),
    'imx286dual_measure_version': ('src/sensor/imx286dual.cpp',
                                   'the version from the cut, OTP status and phase-detection reads'),
    # actuators
    'ak7371_position': ('src/devices/ak7371.cpp', 'the lens position registers'),
    'lc898217_position': ('src/devices/lc898217.cpp', 'the lens position register'),
    # LC898122
    'ram16_keep': ('src/devices/lc898122_aux.cpp', 'a RAM word into a record field, kept on failure'),
    'lc898122_alive': (None, 'the alive byte'),
    'lc898122_single_measure': (None, 'one measured sample'),
    'ProductEnum': ('src/devices/lc898122_ois.cpp', 'the product from the chip\'s id byte'),
    'lc898122_GinMes': (None, 'a gyro gain word'),
    # LC898123
    'rd32': ('src/devices/lc898123.cpp', 'a 32-bit register'),
    'rd': ('src/devices/lc898123_tune.cpp', 'a RAM word, 0 on failure'),
    'cal_half': ('src/devices/lc898123_tune.cpp', 'half a calibration word'),
    'chip_variant': ('src/devices/lc898123_flash.cpp', 'the chip variant word'),
    'main_md5': ('src/devices/lc898123_flash.cpp', 'the digest of the main array as read'),
    'nvr_md5': ('src/devices/lc898123_flash.cpp', 'the digest of the NVR as read'),
    'FlashMainMd5': (None, 'the digest of the main array as read'),
    'FlashNvrMd5': (None, 'the digest of the NVR as read'),
    # depth chip: the receive half of a command
    'ald2_i2c_rx': ('src/devices/ald2.cpp', 'a frame from the chip'),
    'ald2_i2c_recv': ('src/devices/ald2.cpp', 'an answer frame, checked'),
    # laser API: measurements handed to the caller
    'get_ranging_data': ('src/devices/vl53l0_api.cpp', 'the result block'),
    'single_ranging': ('src/devices/vl53l0_api.cpp', 'one measurement'),
    'VL53L0_PerformSingleRangingMeasurement': (None, 'one measurement'),
    'VL53L0_PerformRefSpadManagement': (None, 'the reference SPAD count and aperture'),
}

# Calls that match a read slot by name but read no chip.
NOT_SITES = {
    # the phase-detection library's version, not a device's
    ('src/algo/pd/pdaf_init.cpp', 'pdaf_init', '->get_version'),
}

# Helpers named as reads that serve writes as well: their read calls are the
# primitives above, listed where those are called.
NOT_READERS = {'i2c_write_read'}

KEYWORDS = {
    'if', 'for', 'while', 'switch', 'return', 'sizeof', 'catch', 'do', 'else',
    'static_assert', 'alignof', 'decltype', 'defined', 'case',
}

SOURCE_EXT = ('.cpp', '.cc', '.c', '.h', '.hpp')


def blank(text):
    """Comments, string and char literals and preprocessor lines replaced by
    spaces; newlines kept so line numbers stay."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in ' \t':
            out.append(c)
            i += 1
            continue
        if line_start and c == '#':
            # preprocessor line, with continuations
            while i < n:
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    out.append(' \n')
                    i += 2
                    continue
                if text[i] == '\n':
                    break
                out.append(' ')
                i += 1
            continue
        line_start = False
        if c == '/' and i + 1 < n and text[i + 1] == '/':
            while i < n and text[i] != '\n':
                out.append(' ')
                i += 1
            continue
        if c == '/' and i + 1 < n and text[i + 1] == '*':
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
            continue
        if c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if m:
                end = text.find(')' + m.group(1) + '"', i)
                end = n if end < 0 else end + len(m.group(1)) + 2
                out.append(re.sub(r'[^\n]', ' ', text[i:end]))
                i = end
                continue
        if c in '"\'':
            # a digit separator (1'000) is not a literal
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum() and \
                    re.match(r"[0-9a-fA-FxX']", text[i - 1]):
                prev = re.search(r"[0-9A-Za-z_']+$", text[:i])
                if prev and re.match(r'[0-9]', prev.group(0)):
                    out.append(' ')
                    i += 1
                    continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r'[^\n]', ' ', text[i + 1:j - 1]) + (c if j - 1 > i else ''))
            i = j
            continue
        if c == '\n':
            line_start = True
        out.append(c)
        i += 1
    return ''.join(out)


class Function:
    __slots__ = ('name', 'path', 'line', 'start', 'end', 'calls', 'xfer_read', 'slot_read')

    def __init__(self, name, path, line, start, end):
        self.name = name
        self.path = path
        self.line = line
        self.start = start
        self.end = end
        self.calls = set()
        self.xfer_read = False
        self.slot_read = None


HEAD_NAME = re.compile(r'([A-Za-z_~][A-Za-z0-9_]*(?:::[A-Za-z_~][A-Za-z0-9_]*)*)\s*\($')


def function_name(head):
    """The defined function's name from the text before its body, or None
    when the braces open something else (a record, an initialiser, a
    namespace)."""
    h = head.strip()
    if not h or '(' not in h:
        return None
    first = re.match(r'[A-Za-z_]+', h)
    if first and first.group(0) in ('struct', 'class', 'union', 'enum', 'namespace', 'typedef'):
        return None
    # drop trailing qualifiers and a constructor's initialiser list
    depth = 0
    cut = None
    for k, ch in enumerate(h):
        if ch == '(':
            if depth == 0 and cut is None:
                cut = k
            depth += 1
        elif ch == ')':
            depth -= 1
    if cut is None:
        return None
    before = h[:cut + 1]
    if re.search(r'=\s*[^=]*$', before.replace('==', '').replace('operator=', '')) and 'operator' not in before:
        return None
    m = HEAD_NAME.search(before)
    if not m:
        return None
    name = m.group(1).split('::')[-1]
    if name in KEYWORDS:
        return None
    return name


def scan_file(path, rel):
    with open(path, encoding='utf-8', errors='replace') as f:
        raw = f.read()
    text = blank(raw)
    line_of = []
    ln = 1
    for ch in text:
        line_of.append(ln)
        if ch == '\n':
            ln += 1
    funcs = []
    # depth counts braces; scopes that are not functions (namespaces, records,
    # extern blocks) are transparent for the purpose of finding functions.
    stack = []          # entries: ('func', Function) or ('other', None)
    head_start = 0
    i, n = 0, len(text)
    in_func = 0
    while i < n:
        c = text[i]
        if c == '{':
            if in_func:
                stack.append(('inner', None))
            else:
                head = text[head_start:i]
                name = function_name(head)
                if name:
                    fn = Function(name, rel, line_of[i], i, None)
                    funcs.append(fn)
                    stack.append(('func', fn))
                    in_func += 1
                else:
                    stack.append(('other', None))
            head_start = i + 1
        elif c == '}':
            if stack:
                kind, fn = stack.pop()
                if kind == 'func':
                    fn.end = i
                    in_func -= 1
                elif kind == 'inner':
                    pass
            head_start = i + 1
        elif c == ';' and not in_func:
            head_start = i + 1
        i += 1
    for fn in funcs:
        if fn.end is None:
            fn.end = n
    return raw, text, line_of, funcs


# Function-like macros: name -> (path, line, body). A macro whose body calls a
# read function is a read function (ov_read over ov_read_fn, ...).
DEFINE = re.compile(r'^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)\(([^\n]*(?:\\\n[^\n]*)*)', re.M)
MACROS = {}

# The device layers' dispatch macros: `cis_dev_call(cis, get_otp, ...)` and
# the OIS wrappers' `OIS_CALL(sensor, get_ois_check_result, ...)` call the slot
# named by the second argument; the laser's `VL53L0_API(laser, Name, ...)`
# calls VL53L0_Name (or its twin of the other generation).
DEV_CALL = re.compile(r'\b([a-z0-9]+_dev_call|OIS_CALL|VL53L0_API)\s*\(\s*[^,()]*(?:\([^()]*\))?[^,()]*,'
                      r'\s*([A-Za-z_][A-Za-z0-9_]*)')

CALL = re.compile(r'(->|\.)?\s*\b([A-Za-z_][A-Za-z0-9_]*)\s*\(')


def enclosing(funcs, pos):
    best = None
    for fn in funcs:
        if fn.start <= pos <= fn.end and (best is None or fn.start > best.start):
            best = fn
    return best


def collect(root):
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for fname in sorted(filenames):
            if fname.endswith(SOURCE_EXT):
                files.append(os.path.join(dirpath, fname))
    base = os.path.dirname(os.path.abspath(root).rstrip('/'))
    parsed = []
    for path in files:
        rel = os.path.relpath(os.path.abspath(path), base)
        raw, text, line_of, funcs = scan_file(path, rel)
        for fn in funcs:
            body = text[fn.start:fn.end]
            for m in CALL.finditer(body):
                fn.calls.add(m.group(2))
            if re.search(r'\bi2c_xfer\s*\(', body) and READ_FLAG.search(raw[fn.start:fn.end]):
                fn.xfer_read = True
            for m in DEV_CALL.finditer(body):
                if m.group(1) != 'VL53L0_API' and m.group(2) in READ_SLOTS:
                    fn.slot_read = m.group(2)
                    break
        parsed.append((rel, raw, text, line_of, funcs))
        for m in DEFINE.finditer(raw):
            body = m.group(2).replace('\\\n', ' ')
            MACROS.setdefault(m.group(1), (rel, raw.count('\n', 0, m.start()) + 1, body))
    return parsed


def find_readers(parsed):
    """Read functions: the primitives, and functions named as reads that reach
    a primitive or a read transfer. Returns {name: (path, line, why)}."""
    defs = {}
    for rel, _, _, _, funcs in parsed:
        for fn in funcs:
            defs.setdefault(fn.name, []).append(fn)
    readers = {}
    for name in PRIMITIVES:
        where = defs.get(name)
        readers[name] = ((where[0].path, where[0].line) if where else ('?', 0), 'primitive')
    for name, (path, why) in OTHER_READERS.items():
        where = [fn for fn in defs.get(name, []) if path is None or fn.path == path]
        readers[name] = ((where[0].path, where[0].line) if where else ('?', 0), 'fetches ' + why)
    for fns in defs.values():
        for fn in fns:
            if fn.xfer_read and READER_NAME.search(fn.name) and fn.name not in readers and fn.name not in NOT_READERS:
                readers[fn.name] = ((fn.path, fn.line), 'I2C transfer with a read message')
    changed = True
    while changed:
        changed = False
        for name, (path, line, body) in MACROS.items():
            if name in readers:
                continue
            hit = sorted(c for c in re.findall(r'\b([A-Za-z_][A-Za-z0-9_]*)\s*\(', body)
                         if c in readers and c != name)
            if hit:
                readers[name] = ((path, line), 'macro over ' + hit[0])
                changed = True
        for name, fns in defs.items():
            if name in readers or name in NOT_READERS or not READER_NAME.search(name):
                continue
            for fn in fns:
                hit = sorted(c for c in fn.calls if c in readers and c != name)
                if hit or fn.slot_read:
                    readers[name] = ((fn.path, fn.line), 'reads through ' + (hit[0] if hit else fn.slot_read))
                    changed = True
                    break
    return readers


def sites(parsed, readers):
    out = []
    for rel, raw, text, line_of, funcs in parsed:
        for m in CALL.finditer(text):
            arrow, name = m.group(1), m.group(2)
            pos = m.start(2)
            fn = enclosing(funcs, pos)
            if fn is None:
                continue            # a declaration or an initialiser, not a call
            if arrow and name in READ_SLOTS:
                callee = arrow + name
            elif not arrow and name in readers and (name not in OTHER_READERS or
                                                    OTHER_READERS[name][0] in (None, rel)):
                callee = name
            elif not arrow and name == 'i2c_xfer' and fn.xfer_read:
                callee = name
            else:
                continue
            out.append((rel, line_of[pos], callee, fn.name))
        for m in DEV_CALL.finditer(text):
            if m.group(1) == 'VL53L0_API':
                if 'VL53L0_' + m.group(2) not in readers:
                    continue
            elif m.group(2) not in READ_SLOTS:
                continue
            fn = enclosing(funcs, m.start(1))
            if fn is None:
                continue
            out.append((rel, line_of[m.start(1)], m.group(1) + ':' + m.group(2), fn.name))
    out = [s for s in out if (s[0], s[3], s[2]) not in NOT_SITES]
    # two calls of one read on one line are one site, marked with their count
    count = {}
    for s in out:
        count[s] = count.get(s, 0) + 1
    out = [(s[0], s[1], s[2] if n == 1 else '%s (x%d)' % (s[2], n), s[3]) for s, n in count.items()]
    out.sort(key=lambda s: (s[0], s[1], s[2]))
    return out


def keep_dir(rel, dirs, root_name):
    if not dirs:
        return True
    for d in dirs:
        d = d.rstrip('/')
        if rel == d or rel.startswith(d + '/'):
            return True
        alt = root_name + '/' + d
        if rel == alt or rel.startswith(alt + '/'):
            return True
    return False


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description='List the call sites of reads that can fail.')
    ap.add_argument('--root', default=os.path.join(os.path.dirname(here), 'src'))
    ap.add_argument('--dir', action='append', default=[])
    ap.add_argument('--callee')
    ap.add_argument('--readers', action='store_true')
    ap.add_argument('--count', action='store_true')
    args = ap.parse_args(argv)
    root = args.root.rstrip('/')
    if not os.path.isdir(root):
        print('no such directory: ' + root, file=sys.stderr)
        return 2
    root_name = os.path.basename(os.path.abspath(root))
    parsed = collect(root)
    readers = find_readers(parsed)
    callee_re = re.compile(args.callee) if args.callee else None
    if args.readers:
        for name in sorted(readers, key=lambda k: (readers[k][0], k)):
            (path, line), why = readers[name]
            if not keep_dir(path, args.dir, root_name):
                continue
            if callee_re and not callee_re.search(name):
                continue
            print('%s:%d\t%s\t%s' % (path, line, name, why))
        return 0
    rows = [s for s in sites(parsed, readers)
            if keep_dir(s[0], args.dir, root_name) and (callee_re is None or callee_re.search(s[2]))]
    if args.count:
        per = {}
        for rel, _, _, _ in rows:
            per[rel] = per.get(rel, 0) + 1
        for rel in sorted(per):
            print('%s\t%d' % (rel, per[rel]))
        print('total\t%d' % len(rows))
        return 0
    for rel, line, callee, fn in rows:
        print('%s:%d\t%s\t%s' % (rel, line, callee, fn))
    return 0


if __name__ == '__main__':
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
