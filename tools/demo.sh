#!/usr/bin/env bash
# A whole lobby update on this machine, as a player would see it:
#
#   tools/demo.sh BIN_DIR        (./run demo calls it with build/bin)
#
# It publishes a small client with pelluvar-publish (its lobby, Quenloft.exe, is a copy of
# stand-in-lobby), serves it with Python's HTTP server on a free port of 127.0.0.1, prepares an
# install folder holding an older version, a login.ini pointing at the server and the lobby
# running, then runs "Pelluvar.exe 6000Quenloft" there and prints what changed. Without a
# display (or with PELLUVAR_BACKEND=headless) the updater runs headless and a snapshot of its
# window is written beside BIN_DIR. Everything it started is stopped at the end, the lobby
# that the updater started again included.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1/Pelluvar.exe" ]; then
    echo "usage: $0 BIN_DIR (the build's bin folder, holding Pelluvar.exe)" >&2
    exit 2
fi
BIN=$(cd "$1" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelluvar-demo-XXXXXX")
SNAPSHOT=$(dirname "$BIN")/demo-update-dialog.png
# The publishing, serving, install folder and summary it shares with the Windows demo.
. "$(dirname "${BASH_SOURCE[0]}")/demo_common.sh"

# The demo's windows and guards live in a runtime folder of its own.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The processes running from the install folder (the lobby, however it was started).
install_processes() {
    local p exe
    for p in /proc/[0-9]*; do
        exe=$(readlink "$p/exe" 2>/dev/null) || continue
        case $exe in "$INSTALL"/*) echo "${p#/proc/}" ;; esac
    done
}

stop_all() {
    local pid
    for pid in $SERVER_PID $LOBBY_PID; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for pid in $(install_processes); do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap stop_all EXIT

echo "== Publishing versions 1.0 and 2.0 of the client"
# The lobby without its debugging information, which would only make the download longer.
LOBBY=$WORK/stand-in-lobby
strip --strip-debug -o "$LOBBY" "$BIN/stand-in-lobby" 2>/dev/null || cp "$BIN/stand-in-lobby" "$LOBBY"
demo_publish "$LOBBY" "$BIN/pelluvar-publish"
demo_serve

demo_prepare "$LOBBY" "$BIN/Pelluvar.exe"

echo "== Starting the lobby"
(cd "$INSTALL" && exec ./Quenloft.exe --log "$WORK/lobby.log" > "$WORK/lobby.out" 2>&1) &
LOBBY_PID=$!
wait_for grep -q ready "$WORK/lobby.out"

echo "== Running: Pelluvar.exe 6000Quenloft (in $INSTALL)"
if [ -z "${DISPLAY:-}" ]; then
    export PELLUVAR_BACKEND=headless
fi
rm -f "$SNAPSHOT"
set +e
(cd "$INSTALL" &&
    PELLUVAR_SNAPSHOT=$SNAPSHOT ./Pelluvar.exe 6000Quenloft > "$WORK/updater.out" 2> "$WORK/updater.err")
CODE=$?
set -e
echo "   exit code $CODE"
sed 's/^/   /' "$WORK/updater.err"
[ -f "$SNAPSHOT" ] && echo "   snapshot of the window: $SNAPSHOT"

demo_summary
