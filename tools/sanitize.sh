#!/bin/sh
# The whole 32-bit world (firmware, board, application-processor model,
# ispsim, tests) built with clang under AddressSanitizer and UBSan, in a build
# directory of its own (SAN_BUILD_DIR, default build-san). A sanitizer report
# stops the program that made it, so it fails the run that shows it.
#
#   tools/sanitize.sh          builds ispsim, the booted fuzz targets and the
#                              hostile-input checks; runs ispsim's main job, every
#                              scenario, the session on every kit, the fuzz
#                              targets' short runs and the checks' short forms
#   tools/sanitize.sh --ci     the main job, the scenarios, the fuzz targets'
#                              short runs, the extremes' sample on the single kit
#                              and a few failing allocations (what CI runs)
#   tools/sanitize.sh --full   the above, every extreme and the whole failing-
#                              allocation walk on both kits, then builds
#                              everything and runs every test of that build
# Extra arguments after the mode go to ctest (e.g. -R, --output-on-failure).
set -e
cd "$(dirname "$0")/.."
MODE=quick
case "$1" in
  --ci) MODE=ci; shift ;;
  --full) MODE=full; shift ;;
  -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
BUILD=${SAN_BUILD_DIR:-build-san}
JOBS=${JOBS:-$(nproc)}
LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# -O1 with line tables: reports name file and line, and the build costs less.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DFW_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" $LAUNCHER >/dev/null
TARGETS="ispsim booted_fuzzers e2e_extremes_test e2e_alloc_walk_test"
case $MODE in
  ci)
    cmake --build "$BUILD" -j"$JOBS" --target $TARGETS
    (cd "$BUILD" && ctest -L '^sanitize$' -j"$JOBS" --output-on-failure "$@")
    ;;
  quick)
    cmake --build "$BUILD" -j"$JOBS" --target $TARGETS
    (cd "$BUILD" && ctest -L '^sanitize(_kits)?$' -j"$JOBS" --output-on-failure "$@")
    ;;
  full)
    cmake --build "$BUILD" -j"$JOBS" --target $TARGETS
    (cd "$BUILD" && ctest -L '^sanitize' -j"$JOBS" --output-on-failure "$@")
    cmake --build "$BUILD" -j"$JOBS"
    (cd "$BUILD" && ctest -LE '^sanitize' -j"$JOBS" --output-on-failure "$@")
    ;;
esac
