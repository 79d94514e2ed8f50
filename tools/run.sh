#!/bin/sh
# Builds the firmware and the simulated board, then runs ispsim with the given arguments.
set -e
cd "$(dirname "$0")/.."
sh tools/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target ispsim
EMU=$(sed -n 's/^FW_EMULATOR:STRING=//p' "$BUILD/CMakeCache.txt")
exec $EMU "$BUILD/sim/ispsim" "$@"
