#!/usr/bin/env bash
# Many small files over a slow link: a 300-file client of 4 to 48 KiB each, published with
# pelluvar-publish, served by nginx on 127.0.0.1 behind bench/delay_proxy.py (a 50 ms round
# trip, no bandwidth limit). Round trips, not bytes, set the pace here, so what counts is how
# well requests overlap. The engine's whole update on six connections runs against curl
# fetching the same packages six at once through the same proxy; the ratio is the engine's
# time over curl's. The engine's time also holds the manifest's request, its check and the
# installation, which curl does not do. For information, the same with one connection each:
# the engine with Connections=1 and one curl fetching every package over one reused
# connection. Pairs alternate, median of RUNS (default 5).
#
#   bench/links.sh BIN_DIR [RUNS]
set -euo pipefail
BIN=$(cd "$1" && pwd)
RUNS=${2:-5}
FILES=300
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelluvar-bench-XXXXXX")
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
PROXY_PID=
cleanup() {
    if [ -n "$PROXY_PID" ]; then
        kill "$PROXY_PID" 2>/dev/null || true
        wait "$PROXY_PID" 2>/dev/null || true
    fi
    stop_nginx
    rm -rf "$WORK"
}
trap cleanup EXIT

make_client "$WORK/client" "$FILES" 4 48
"$BIN/pelluvar-publish" publish "$WORK/client" "$WORK/server" --name Quenloft >/dev/null
start_nginx "$WORK/server"

python3 "$(dirname "$0")/delay_proxy.py" "127.0.0.1:$PORT" >"$WORK/proxy.port" &
PROXY_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/proxy.port" ] && break
    sleep 0.1
done
BASE="http://127.0.0.1:$(cat "$WORK/proxy.port")/update1916/"
MANIFEST="$WORK/server/update1916/xml/Quenloft.xml"
curl_config "$MANIFEST" "$BASE" "$WORK/fetched" >"$WORK/packages.curl"

engine_run() {
    rm -rf "$WORK/install" && mkdir -p "$WORK/install"
    local seconds
    read -r seconds _ < <("$BIN/pelluvar-bench-update" "${BASE}xml/Quenloft.xml" "$WORK/install" "$1")
    diff -r -x Update -x Tressvane.Log "$WORK/client" "$WORK/install" >/dev/null ||
        { echo "the engine's installation differs from the client" >&2; exit 1; }
    echo "$seconds"
}

# curl_run [OPTION...]: every package into a scratch folder, with curl's options as given.
curl_run() {
    rm -rf "$WORK/fetched"
    local start
    start=$(now)
    curl "$@" -K "$WORK/packages.curl"
    since "$start"
    [ "$(find "$WORK/fetched" -name '*.tl' | wc -l)" -eq "$FILES" ] ||
        { echo "curl did not fetch every package" >&2; exit 1; }
}

# Once each, so that the files the runs read are in the cache.
engine_run 6 >/dev/null
curl_run -Z --parallel-max 6 >/dev/null
for kind in engine6 curl6 engine1 curl1; do
    : >"$WORK/$kind.times"
done
for _ in $(seq "$RUNS"); do
    engine_run 6 >>"$WORK/engine6.times"
    curl_run -Z --parallel-max 6 >>"$WORK/curl6.times"
done
ENGINE6=$(median <"$WORK/engine6.times")
CURL6=$(median <"$WORK/curl6.times")
printf '%d small files over a 50 ms round trip, 6 connections: engine %.3f s, curl -Z %.3f s, ratio %.3f (target <= 1.1)\n' \
    "$FILES" "$ENGINE6" "$CURL6" "$(ratio "$ENGINE6" "$CURL6")"

for _ in $(seq 3); do
    engine_run 1 >>"$WORK/engine1.times"
    curl_run >>"$WORK/curl1.times"
done
ENGINE1=$(median <"$WORK/engine1.times")
CURL1=$(median <"$WORK/curl1.times")
printf '%d small files over a 50 ms round trip, 1 connection: engine %.3f s, curl %.3f s, ratio %.3f (for information)\n' \
    "$FILES" "$ENGINE1" "$CURL1" "$(ratio "$ENGINE1" "$CURL1")"
