#!/usr/bin/env bash
# The check of one current file listed N times against N current files, with the Linux build
# and, when build-windows has been built, with the Windows build under Wine: each prints its
# ratios, duplicates over distinct files.
#
#   bench/manifest_duplicates.sh [N [ROUNDS]]    20000 entries, 5 rounds by default
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
entries=${1:-20000}
rounds=${2:-5}
echo "== Linux"
"$root/build/bin/bench-manifest-check" --duplicates "$entries" --rounds "$rounds"
windows=${PV_WINDOWS_DIR:-$root/build-windows}
if [ -f "$windows/bin/bench-manifest-check.exe" ]; then
    echo "== Windows build under Wine"
    # Its display and wineserver, taken down again at the end.
    "$root/tools/windows/setup.sh" up >/dev/null
    trap '"$root/tools/windows/setup.sh" down >/dev/null 2>&1 || true' EXIT
    python3 "$root/windows/tests/with_server.py" "$root/tests/server.py" -- \
        "$root/tools/windows/wine-run" "$windows/bin/bench-manifest-check.exe" \
        --duplicates "$entries" --rounds "$rounds"
fi
