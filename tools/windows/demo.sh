#!/usr/bin/env bash
# The lobby update of tools/demo.sh with the Windows programs under Wine (./run demo-windows):
#
#   tools/windows/demo.sh
#
# Builds the Linux build's pelluvar-publish, which publishes the client, and the Windows
# Pelluvar.exe and Quenloft.exe (build.sh, which also starts the display and Wine through
# setup.sh), then runs "Pelluvar.exe 6000Quenloft" under Wine in an install folder prepared as
# tools/demo.sh prepares it, the Windows Quenloft.exe running as the lobby, and prints what
# changed. Everything it started is stopped at the end, Wine and its display included.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${PV_WINDOWS_DIR:-$root/build-windows}

echo "== Building pelluvar-publish (Linux) and Pelluvar.exe, Quenloft.exe (Windows)"
if [ ! -f "$root/build/build.ninja" ]; then
    (cd "$root" && cmake --preset plain >/dev/null)
fi
cmake --build "$root/build" -j "$(nproc)" --target pelluvar-publish >/dev/null
"$here/build.sh" Pelluvar stand-in-lobby >/dev/null
WINBIN=$dir/bin

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelluvar-demo-windows-XXXXXX")
. "$root/tools/demo_common.sh"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The Wine processes of programs in the install folder (the lobby the updater started): Wine
# shows a program's Windows path in its command line.
install_processes() {
    local p needle
    needle=$(windows_path "$INSTALL/" | tr '[:upper:]' '[:lower:]')
    for p in /proc/[0-9]*; do
        tr '\0' ' ' 2>/dev/null < "$p/cmdline" | tr '[:upper:]' '[:lower:]' |
            grep -qF -- "$needle" && echo "${p#/proc/}"
    done
    true
}

stop_all() {
    local pid
    for pid in $SERVER_PID $LOBBY_PID $(install_processes); do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    "$here/setup.sh" down >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap stop_all EXIT

echo "== Publishing versions 1.0 and 2.0 of the client"
# The lobby without its debugging information, which would only make the download longer.
LOBBY=$WORK/Quenloft.exe
x86_64-w64-mingw32-strip --strip-debug -o "$LOBBY" "$WINBIN/Quenloft.exe" 2>/dev/null ||
    cp "$WINBIN/Quenloft.exe" "$LOBBY"
demo_publish "$LOBBY" "$root/build/bin/pelluvar-publish"
demo_serve

# The updater is shipped with the libraries it was linked with.
demo_prepare "$LOBBY" "$WINBIN/Pelluvar.exe" "$WINBIN/libgcrypt-20.dll" "$WINBIN/libgpg-error-0.dll"

echo "== Starting the lobby under Wine"
(cd "$INSTALL" &&
    exec "$here/wine-run" "$INSTALL/Quenloft.exe" --log "$(windows_path "$WORK/lobby.log")" \
        > "$WORK/lobby.out" 2>&1) &
LOBBY_PID=$!
wait_for grep -q ready "$WORK/lobby.out"

echo "== Running under Wine: Pelluvar.exe 6000Quenloft (in $INSTALL)"
set +e
(cd "$INSTALL" &&
    "$here/wine-run" "$INSTALL/Pelluvar.exe" 6000Quenloft > "$WORK/updater.out" 2> "$WORK/updater.err")
CODE=$?
set -e
echo "   exit code $CODE"
sed 's/^/   /' "$WORK/updater.err"

demo_summary
