#!/usr/bin/env bash
# Builds the Windows programs (build.sh) and runs their tests under Wine with ctest.
#
#   tools/windows/test.sh [CTEST ARGS...]    e.g. -R launcher, -V
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${PV_WINDOWS_DIR:-$root/build-windows}

# The updater's tests publish their clients with the Linux build's pelluvar-publish and expect
# the texts it writes to texts.json (the plain configuration's tree, configured here when it
# has not been yet).
if [ ! -f "$root/build/build.ninja" ]; then
    (cd "$root" && cmake --preset plain >/dev/null)
fi
cmake --build "$root/build" -j "$(nproc)" --target pelluvar-publish pelluvar-texts-json
"$here/build.sh"
ctest --test-dir "$dir" --output-on-failure --timeout 300 "$@"
