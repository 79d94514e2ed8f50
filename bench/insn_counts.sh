#!/bin/sh
# Instruction counts of the kernel and board figures, where callgrind cannot
# run 32-bit programs but they run under qemu-i386: a small counting plugin
# for the emulator counts every guest instruction of a benchmark run that does
# only one thing N times; the difference of two runs (N2 - N1) divided by
# (N2 - N1) is the count of one, without boot and start-up. Counts are of the
# i386 code, as deterministic as the runs (a few instructions of clock reads
# differ). Usage: sh bench/insn_counts.sh [build-dir]
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-${BUILD_DIR:-build}}
EMU=$(sed -n 's/^FW_EMULATOR:STRING=//p' "$BUILD/CMakeCache.txt")
case "$EMU" in
*qemu*) ;;
*) echo "insn_counts: the 32-bit programs do not run under qemu here; use callgrind (rtos_bench prints it)"; exit 0 ;;
esac
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cc -shared -fPIC -O2 -o "$TMP/insn.so" bench/insn_count/insn_plugin.c

count() {   # program args... -> total guest instructions
    $EMU -plugin "$TMP/insn.so" "$@" 2>&1 >/dev/null | sed -n 's/^guest instructions: //p'
}
per() {     # label unit units-per-step program what n1 n2
    label=$1 unit=$2 k=$3 prog=$4 what=$5 n1=$6 n2=$7
    a=$(count "$BUILD/$prog" --count "$what" "$n1")
    b=$(count "$BUILD/$prog" --count "$what" "$n2")
    awk -v l="$label" -v u="$unit" -v a="$a" -v b="$b" -v n1="$n1" -v n2="$n2" -v k="$k" \
        'BEGIN { printf "%-52s %12.0f instructions per %s\n", l, (b - a) / ((n2 - n1) * k), u }'
}

echo "guest instruction counts under $EMU (differences of two runs)"
# A hand-off iteration hands the token on twice; a yield iteration is two switches.
per "idle firmware, 1 ms tick" "virtual ms" 1 bench/rtos/rtos_bench idle 1000 3000
per "semaphore hand-off (kernel path with the switch)" "hand-off" 2 bench/rtos/rtos_bench handoff 2000 6000
per "task switch (equal-priority yield)" "switch" 2 bench/rtos/rtos_bench yield 2000 6000
per "console output" "character" 1 bench/rtos/rtos_bench console 6400 19200
per "rpmsg round trip, 448 B, one at a time" "round trip" 1 bench/msg/msg_bench one 200 600
per "rpmsg stream, 448 B" "message" 1 bench/msg/msg_bench stream 200 600
a=$(count "$BUILD/bench/board/board_bench" --count boot 0)
b=$(count "$BUILD/bench/board/board_bench" --count boot 1)
printf '%-52s %12d instructions\n' "boot: process start to the idle task" "$((b - a))"
a=$(count "$BUILD/sim/ispsim" --frames 30)
b=$(count "$BUILD/sim/ispsim" --frames 60)
awk -v a="$a" -v b="$b" 'BEGIN { printf "%-52s %12.0f instructions per frame\n", "ispsim session, one more preview frame", (b - a) / 30 }'
s=$(count "$BUILD/sim/ispsim")
printf '%-52s %12d instructions\n' "ispsim default session, whole run" "$s"
