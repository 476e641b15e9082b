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
# A tree configured from windows/ itself, as this script once did, is configured anew from the
# root (its cache names the other source folder); the prefix and the display stay.
if grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root/windows" "$dir/CMakeCache.txt" 2>/dev/null; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
# The windows preset of CMakePresets.json (the MinGW-w64 toolchain; the root CMakeLists.txt
# hands such a tree to windows/), configured every time, so a changed option reaches a tree
# configured before.
(cd "$root" && cmake --preset windows -B "$dir" -DPELLUVAR_WERROR="${PELLUVAR_WERROR:-OFF}" \
    >/dev/null)
targets=()
for t in "$@"; do
    targets+=(--target "$t")
done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
