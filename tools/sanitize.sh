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
#                              everything, runs every test of that build and
#                              every fuzz target for FUZZ_SECONDS (900) from
#                              all its seeds, FUZZ_JOBS (4) at once (FUZZ_SEED
#                              fixes libFuzzer's seed; logs, crash files and
#                              replays in $SAN_BUILD_DIR/fuzz/long/)
#   tools/sanitize.sh --fuzz   only the fuzz targets' longer runs
# Extra arguments after the mode go to ctest (e.g. -R, --output-on-failure).
set -e
cd "$(dirname "$0")/.."
MODE=quick
case "$1" in
  --ci) MODE=ci; shift ;;
  --full) MODE=full; shift ;;
  --fuzz) MODE=fuzz; shift ;;
  -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# The fuzz targets' longer runs: name, seed directory (- for none), -max_len.
long_fuzz() {
  case $BUILD in
    /*) fz="$BUILD/fuzz" ;;
    *) fz="$PWD/$BUILD/fuzz" ;;
  esac
  out="$fz/long"
  mkdir -p "$out"
  rm -f "$out"/*.rc "$out"/*.log
  emu=$(sed -n 's/^FW_EMULATOR:STRING=//p' "$BUILD/CMakeCache.txt")
  secs=${FUZZ_SECONDS:-900}
  jobs=${FUZZ_JOBS:-4}
  seed=""
  [ -n "$FUZZ_SEED" ] && seed="-seed=$FUZZ_SEED"
  n=0
  names=""
  for spec in "ap_cmd_fuzz ap_cmd_seeds 448" "module_otp_fuzz module_otp_seeds 20000" \
              "livepatch_fuzz livepatch_seeds 16384" "shell_fuzz shell_seeds 4096" \
              "metadata_fuzz metadata_seeds 40000" "tuning_fuzz tuning_seeds 131072" "stat3a_fuzz - 60000"; do
    set -- $spec
    seeds=""
    [ "$2" != - ] && seeds="-seed_inputs=$(ls -d "$fz/$2"/* | paste -sd, -)"
    names="$names $1"
    echo "fuzzing $1 for $secs s"
    (
      env ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16 QEMU_RESERVED_VA=0xc0000000 \
        UBSAN_OPTIONS=print_stacktrace=1 $emu "$fz/$1" -max_total_time="$secs" -max_len="$3" \
        -timeout=60 -print_final_stats=1 -artifact_prefix="$out/$1-" $seed $seeds >"$out/$1.log" 2>&1
      echo $? >"$out/$1.rc"
    ) &
    n=$((n + 1))
    if [ $n -ge "$jobs" ]; then
      wait
      n=0
    fi
  done
  wait
  failed=0
  for t in $names; do
    # A run that stopped on a find has written its crash file (and a booted
    # target its replay) even when no exit status came back.
    if [ "$(cat "$out/$t.rc" 2>/dev/null)" != 0 ] ||
       grep -q 'Test unit written to .*/'"$t"'-\(crash\|timeout\|oom\|leak\)-' "$out/$t.log"; then
      echo "FUZZ FIND: $t (see $out/$t.log)"
      failed=1
    else
      grep -h 'stat::number_of_executed_units' "$out/$t.log" | sed "s|^|$t |"
    fi
  done
  return $failed
}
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
    long_fuzz
    ;;
  fuzz)
    cmake --build "$BUILD" -j"$JOBS" --target booted_fuzzers build_metadata_fuzz build_tuning_fuzz build_stat3a_fuzz \
      metadata_fuzz_corpus tuning_fuzz_corpus
    long_fuzz
    ;;
esac
