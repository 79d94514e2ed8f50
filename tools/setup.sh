#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test the project.
# Idempotent: does nothing (and prints nothing) when everything is present.
set -e
PKGS="g++-multilib cmake ninja-build googletest libgtest-dev clang llvm lld valgrind \
  android-liblog-dev android-libcutils-dev android-libutils-dev android-libboringssl-dev \
  libssl-dev libmbedtls-dev:i386 libc6-dev-i386 libjpeg62-turbo-dev:i386 qemu-user python3 \
  gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -q i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
