#!/bin/sh
# Installs what is missing, builds both worlds and runs every test; then
# ispsim's main job and scenarios under AddressSanitizer and UBSan, in their
# own build (tools/sanitize.sh --ci; SANITIZE=0 leaves them out).
set -e
cd "$(dirname "$0")/.."
sh tools/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD"
(cd "$BUILD" && ctest --output-on-failure -j"$(nproc)" "$@")
if [ "${SANITIZE:-1}" != 0 ]; then
  sh tools/sanitize.sh --ci
fi
