#!/usr/bin/env bash
# Builds the Windows programs (windows/CMakeLists.txt) with MinGW-w64 into build-windows:
# build-windows/bin/Build.exe. Runs setup.sh first, so the compilers, Wine and the prefix the
# tests run on are there.
#
#   tools/windows/build.sh [TARGET...]    every target when none is named
#
# PV_WINDOWS_DIR (default: build-windows in the worktree) is the build folder, as for setup.sh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${PV_WINDOWS_DIR:-$root/build-windows}

"$here/setup.sh" up
# Configured every time, so a changed option reaches a tree configured before.
cmake -S "$root/windows" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows/mingw-w64.cmake" \
    -DPELLUVAR_WERROR="${PELLUVAR_WERROR:-OFF}" >/dev/null
targets=()
for t in "$@"; do
    targets+=(--target "$t")
done
cmake --build "$dir" -j2 "${targets[@]}"
