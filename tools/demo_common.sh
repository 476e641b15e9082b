# What the demonstrations share, sourced by tools/demo.sh (the Linux build) and
# tools/windows/demo.sh (the Windows build under Wine): publishing versions 1.0 and 2.0 of a
# small client, serving it on 127.0.0.1, an install folder with version 1.0, and the summary of what
# the update did. The sourcing script sets WORK (a fresh folder), defines install_processes
# (the lobbies running from the install folder, one pid a line) and stops SERVER_PID and
# LOBBY_PID at its end.

CLIENT=$WORK/client
SERVER=$WORK/server
INSTALL=$WORK/install
SERVER_PID=
LOBBY_PID=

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

# The lobby of version 1.0: the same program with a different digest.
old_lobby() {
    cp "$1" "$2"
    printf 'Quenloft 1.0\n' >> "$2"
}

# demo_publish LOBBY PUBLISH: version 1.0 of the client (as the install folder holds it), then
# version 2.0, with LOBBY as its Quenloft.exe, published into SERVER with the publishing tool
# PUBLISH. The lobby changed little between them, so the second publish writes a patch to it.
demo_publish() {
    mkdir -p "$CLIENT/data" "$INSTALL/data"
    old_lobby "$1" "$CLIENT/Quenloft.exe"
    printf 'Quenloft 1.0.\r\n' > "$CLIENT/readme.txt"
    "$2" publish "$CLIENT" "$SERVER" --name Quenloft --version 1.0 >/dev/null
    cp "$1" "$CLIENT/Quenloft.exe"
    printf 'Quenloft 2.0: new tables and a faster lobby.\r\n' | gbk > "$CLIENT/readme.txt"
    printf '大厅 2.0 的规则\r\n' > "$CLIENT/规则.txt"
    head -c 300000 /dev/urandom > "$CLIENT/data/cards.pak"
    "$2" publish "$CLIENT" "$SERVER" --name Quenloft --version 2.0
    local patch
    for patch in "$SERVER"/update1916/patch/*/*.tl; do
        [ -f "$patch" ] || continue
        printf '   a patch of %d bytes to the lobby, whose package is %d bytes\n' \
            "$(stat -c %s "$patch")" "$(stat -c %s "$SERVER/update1916/7Zip/Quenloft.exe.tl")"
    done
}

# Python's HTTP server on a free port of 127.0.0.1, serving SERVER; sets SERVER_PID and PORT.
demo_serve() {
    echo "== Serving it on 127.0.0.1"
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$SERVER" > "$WORK/http.out" 2>&1 &
    SERVER_PID=$!
    wait_for grep -q "Serving HTTP" "$WORK/http.out"
    PORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/http.out" | head -n1)
    echo "   http://127.0.0.1:$PORT/update1916/"
}

# demo_prepare LOBBY UPDATER_FILE...: the install folder with the updater's files, version
# 1.0 of the client (the lobby: LOBBY with a different digest), and a login.ini pointing at
# the server; its listing is printed and kept in before.txt.
demo_prepare() {
    echo "== Preparing the install folder with version 1.0"
    local lobby=$1
    shift
    cp "$@" "$INSTALL/"
    old_lobby "$lobby" "$INSTALL/Quenloft.exe"
    printf 'Quenloft 1.0.\r\n' > "$INSTALL/readme.txt"
    printf '[server1]\r\nname=演示大厅\r\nUpdateIp=127.0.0.1:%s\r\n' "$PORT" | gbk > "$INSTALL/login.ini"
    listing "$INSTALL" > "$WORK/before.txt"
    cat "$WORK/before.txt"
}

# What the update changed, the updater's log, the lobby's messages, and whether the lobby
# runs again (it is then stopped by the sourcing script's end).
demo_summary() {
    echo "== What the updater asked the server for"
    sed -n 's/.*"GET \([^ ]*\) HTTP[^"]*" \([0-9]*\).*/   \2 \1/p' "$WORK/http.out"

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
    local restarted
    restarted=$(install_processes | xargs)
    if [ -n "$restarted" ]; then
        echo "   Quenloft.exe is running again (pid $restarted); stopping it"
    else
        echo "   Quenloft.exe is not running"
    fi
}
