#!/usr/bin/env bash
# A whole lobby update on this machine, as a player would see it:
#
#   tools/demo.sh BIN_DIR        (./run demo calls it with build/bin)
#
# It publishes a small client with pelluvar-publish (its lobby, Quenloft.exe, is a copy of
# lobby-stub), serves it with Python's HTTP server on a free port of 127.0.0.1, prepares an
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
CLIENT=$WORK/client
SERVER=$WORK/server
INSTALL=$WORK/install
SNAPSHOT=$(dirname "$BIN")/demo-update-dialog.png
SERVER_PID=
LOBBY_PID=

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

gbk() { iconv -f UTF-8 -t GBK; }
utf8() { iconv -f GBK -t UTF-8; }

# Waits up to a minute for a command to succeed.
wait_for() {
    local i
    for i in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    echo "demo: gave up waiting for: $*" >&2
    return 1
}

# The listing of a folder: size, digest and name of every file.
listing() {
    (cd "$1" && find . -type f ! -name Tressvane.Log -printf '%P\n' | LC_ALL=C sort |
        while IFS= read -r f; do
            printf '%8d  %s  %s\n' "$(stat -c %s "$f")" "$(md5sum < "$f" | cut -c1-32)" "$f"
        done)
}

echo "== Publishing version 2.0 of the client"
mkdir -p "$CLIENT/data" "$INSTALL/data"
# The lobby without its debugging information, which would only make the download longer.
LOBBY=$WORK/lobby-stub
strip --strip-debug -o "$LOBBY" "$BIN/lobby-stub" 2>/dev/null || cp "$BIN/lobby-stub" "$LOBBY"
cp "$LOBBY" "$CLIENT/Quenloft.exe"
printf 'Quenloft 2.0: new tables and a faster lobby.\r\n' | gbk > "$CLIENT/readme.txt"
printf '大厅 2.0 的规则\r\n' > "$CLIENT/规则.txt"
head -c 300000 /dev/urandom > "$CLIENT/data/cards.pak"
"$BIN/pelluvar-publish" publish "$CLIENT" "$SERVER" --name Quenloft --version 2.0

echo "== Serving it on 127.0.0.1"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$SERVER" > "$WORK/http.out" 2>&1 &
SERVER_PID=$!
wait_for grep -q "Serving HTTP" "$WORK/http.out"
PORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/http.out" | head -n1)
echo "   http://127.0.0.1:$PORT/update1916/"

echo "== Preparing the install folder with version 1.0"
cp "$BIN/Pelluvar.exe" "$INSTALL/Pelluvar.exe"
# The old lobby: the same program with a different digest.
cp "$LOBBY" "$INSTALL/Quenloft.exe"
printf 'Quenloft 1.0\n' >> "$INSTALL/Quenloft.exe"
printf 'Quenloft 1.0.\r\n' > "$INSTALL/readme.txt"
printf '[server1]\r\nname=演示大厅\r\nUpdateIp=127.0.0.1:%s\r\n' "$PORT" | gbk > "$INSTALL/login.ini"
listing "$INSTALL" > "$WORK/before.txt"
cat "$WORK/before.txt"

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

echo "== What changed in the install folder"
listing "$INSTALL" > "$WORK/after.txt"
diff "$WORK/before.txt" "$WORK/after.txt" | sed -n 's/^</   before:/p; s/^>/   after: /p' || true

echo "== The updater's log (Tressvane.Log, GBK)"
utf8 < "$INSTALL/Tressvane.Log" | tr -d '\r' | sed 's/^/   /'

echo "== Messages the lobby received"
sed 's/^/   /' "$WORK/lobby.log"
wait "$LOBBY_PID" 2>/dev/null || true
LOBBY_PID=

echo "== The lobby after the update"
RESTARTED=$(install_processes | xargs)
if [ -n "$RESTARTED" ]; then
    echo "   Quenloft.exe is running again (pid $RESTARTED); stopping it"
else
    echo "   Quenloft.exe is not running"
fi
