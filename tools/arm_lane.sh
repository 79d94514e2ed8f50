#!/bin/sh
# Compiles every firmware source outside the CPU port (src/rtos/arch/host/) for
# the 32-bit ARM core, compile only: the code must not assume x86, and every
# layout static_assert must also hold on the ARM ABI, where 64-bit fields and
# doubles are 8-byte aligned (4 on i386).
#
# usage: tools/arm_lane.sh [BUILD_DIR]      (default: $BUILD_DIR or build)
# The sources are those of the firmware libraries (fw_*) in the configured
# build's compile_commands.json. Objects go to BUILD_DIR/arm-lane/.
# ARM_CXX selects the compiler (default arm-none-eabi-g++), ARM_LANE_JOBS the
# number of compilers run at once (default: one per core; as a test, the share
# of the cores ctest gives it).
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-${BUILD_DIR:-build}}
CXX=${ARM_CXX:-arm-none-eabi-g++}
OUT="$BUILD/arm-lane"

if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "arm_lane: $CXX not found (tools/setup.sh installs gcc-arm-none-eabi)" >&2
  exit 1
fi
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "arm_lane: $BUILD/compile_commands.json missing: configure the build first" >&2
  exit 1
fi

# The firmware's language and warning flags; the x86 ones (-m32, SSE maths,
# -fno-pie) give way to the core's. -Wformat is left to the host build: there
# uint32_t is unsigned int, as on the ARM Linux ABI, while this toolchain's C
# library makes it unsigned long, so every "%x" of a uint32_t would be flagged
# although both are the same 32-bit argument on ARM.
FLAGS="-mcpu=cortex-a7 -marm -std=c++17 -O2 -fno-exceptions -fno-rtti -fno-strict-aliasing
  -ffp-contract=off -Wall -Wextra -Werror -Wno-unused-parameter -Wno-format"

rm -rf "$OUT"
mkdir -p "$OUT"
# One line per source: the source, then its -I/-D options (include directories
# only inside src/ or the build tree: firmware code sees no simulator header).
python3 - "$BUILD" "$(pwd)" > "$OUT/sources.txt" <<'EOF'
import json, os, re, shlex, sys
build, root = sys.argv[1], sys.argv[2]
src = os.path.join(root, "src") + os.sep
bld = os.path.abspath(build) + os.sep
seen = set()
for e in json.load(open(os.path.join(build, "compile_commands.json"))):
    cmd = e.get("command") or " ".join(e.get("arguments", []))
    if not re.search(r"CMakeFiles/fw_[^/\s]*\.dir/", cmd):
        continue
    f = os.path.normpath(os.path.join(e.get("directory", ""), e["file"]))
    if not f.startswith(src) or f.startswith(src + "rtos/arch/host" + os.sep) or f in seen:
        continue
    seen.add(f)
    args = shlex.split(cmd)
    opts = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-I", "-isystem", "-D") and i + 1 < len(args):
            a, i = a + args[i + 1], i + 1
        if a.startswith("-D"):
            opts.append(a)
        elif a.startswith("-I") or a.startswith("-isystem"):
            d = os.path.abspath(a[8:] if a.startswith("-isystem") else a[2:])
            if (d + os.sep).startswith(src) or (d + os.sep).startswith(bld):
                opts.append("-I" + d)
        i += 1
    print(" ".join([f] + sorted(set(opts))))
EOF

total=$(wc -l < "$OUT/sources.txt")
if [ "$total" -eq 0 ]; then
  echo "arm_lane: no firmware sources in $BUILD/compile_commands.json" >&2
  exit 1
fi

# Each source in parallel; a failing one leaves its messages in OUT/<name>.log.
export CXX FLAGS OUT
xargs -P "${ARM_LANE_JOBS:-$(nproc)}" -L 1 sh -c '
  f=$1; shift
  name=$(echo "$f" | sed "s|.*/src/||; s|/|_|g")
  $CXX $FLAGS "$@" -c "$f" -o "$OUT/$name.o" > "$OUT/$name.log" 2>&1 || touch "$OUT/$name.failed"
' sh < "$OUT/sources.txt"

failed=$(find "$OUT" -name '*.failed' | wc -l)
if [ "$failed" -ne 0 ]; then
  for m in "$OUT"/*.failed; do
    cat "${m%.failed}.log"
  done
  echo "arm_lane: $failed of $total firmware sources do not compile for the ARM core ($CXX)" >&2
  exit 1
fi
echo "arm_lane: $total firmware sources compile for the ARM core ($CXX $("$CXX" -dumpversion))"
