#!/usr/bin/env bash
# Installs every Debian package that building, running and testing needs.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config git clang libclang-rt-14-dev
  # core libraries
  nlohmann-json3-dev libqrcodegencpp-dev libjpeg62-turbo-dev libbrotli-dev libssl-dev
  libpixman-1-dev
  # X11 backend
  libx11-dev libxext-dev libxfixes-dev libxdamage-dev libxtst-dev libxrandr-dev libxi-dev
  libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev
  # desktop shell
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libgl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev librsvg2-bin zbar-tools
  xvfb xdotool trayer x11-utils x11-apps imagemagick iproute2 chromium tk
  tesseract-ocr
  libxss-dev
  python3-fonttools python3-brotli
  # Windows cross build
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine dpkg-dev nasm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
