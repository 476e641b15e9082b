#!/usr/bin/env bash
# Builds the Windows programs (build.sh) and runs their tests under Wine with ctest.
#
#   tools/windows/test.sh [CTEST ARGS...]    e.g. -R launcher, -V
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${PV_WINDOWS_DIR:-$root/build-windows}

"$here/build.sh"
ctest --test-dir "$dir" --output-on-failure --timeout 300 "$@"
