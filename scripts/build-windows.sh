#!/usr/bin/env bash
# Cross-builds the Windows program, build-windows/src/app/VorlixRemote.exe: one
# self-contained executable (static runtime, icon, version block, manifest),
# the release file, without debug information; that is in VorlixRemote.debug
# beside it, for a debugger. The third-party libraries are built from Debian's
# source packages on the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVORLIX_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-windows --target VorlixRemote
echo "$PWD/build-windows/src/app/VorlixRemote.exe"
