#!/bin/sh
# Installs what is missing, builds both worlds and runs every test.
set -e
cd "$(dirname "$0")/.."
sh tools/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD"
cd "$BUILD" && ctest --output-on-failure -j"$(nproc)" "$@"
