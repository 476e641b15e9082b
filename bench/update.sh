#!/usr/bin/env bash
# A whole update against a shell pipeline doing the same work: a 200-file, 100 MiB client
# published with pelluvar-publish and served by nginx on 127.0.0.1. The engine (manifest
# check, download pass, installation) runs against `curl | xz -d`, `md5sum -c` and `mv` per
# file. Warm cache, median of three; the ratio is the engine's time over the pipeline's. With a
# single file it also times downloading that file alone and decoding it alone: the engine,
# which decodes while it downloads, should take little more than the longer of the two.
#
#   bench/update.sh BIN_DIR [FILES] [TOTAL_MIB]
set -euo pipefail
BIN=$(cd "$1" && pwd)
FILES=${2:-200}
TOTAL_MIB=${3:-100}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelluvar-bench-XXXXXX")
NGINX_PID=
cleanup() {
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# The client: sizes from a few KiB to one large file, text-like and random parts mixed so
# that packages compress as real game files do.
python3 - "$WORK/client" "$FILES" "$TOTAL_MIB" <<'PY'
import os, random, sys
root, files, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) << 20
rng = random.Random(1916)
weights = [rng.paretovariate(1.2) for _ in range(files)]
scale = total / sum(weights)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
for i, w in enumerate(weights):
    size = max(1024, int(w * scale))
    path = os.path.join(root, f"data{i % 7}", f"file{i}.bin")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.5:
            out += b" ".join(rng.choice(words) for _ in range(200)) + b"\n"
        else:
            out += os.urandom(2048)
    with open(path, "wb") as f:
        f.write(out[:size])
PY
"$BIN/pelluvar-publish" publish "$WORK/client" "$WORK/server" --name Quenloft >/dev/null

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$WORK/nginx"
USER_LINE=
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat >"$WORK/nginx/nginx.conf" <<CONF
$USER_LINE
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events {}
http {
    access_log off;
    sendfile on;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    server {
        listen 127.0.0.1:$PORT;
        root $WORK/server;
    }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
NGINX_PID=$!
for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$PORT/update1916/xml/Quenloft.xml" >/dev/null && break
    sleep 0.1
done
BASE="http://127.0.0.1:$PORT/update1916/"

now() { date +%s.%N; }

engine_run() {
    rm -rf "$WORK/install" && mkdir -p "$WORK/install"
    "$BIN/pelluvar-bench-update" "${BASE}xml/Quenloft.xml" "$WORK/install"
}

pipeline_run() {
    rm -rf "$WORK/install" && mkdir -p "$WORK/install/Update"
    curl -sf "${BASE}xml/Quenloft.xml" -o "$WORK/install/Update/Quenloft.xml"
    grep -o 'filename="[^"]*" filesize="[^"]*" fileversion="[^"]*" md5="[^"]*"' \
        "$WORK/install/Update/Quenloft.xml" |
        sed 's/filename="\([^"]*\)" filesize="[^"]*" fileversion="[^"]*" md5="\([^"]*\)"/\1 \2/' |
        while read -r name md5; do
            tmp="$WORK/install/Update/$name.dtm"
            mkdir -p "$(dirname "$tmp")" "$(dirname "$WORK/install/$name")"
            curl -sf "${BASE}7Zip//$name.tl" |
                xz --format=raw --lzma1=lc=3,lp=0,pb=2,dict=16MiB -dc >"$tmp"
            echo "$md5  $tmp" | md5sum -c --quiet -
            mv -f "$tmp" "$WORK/install/$name"
        done
}

median() { sort -g | sed -n 2p; }

engine_run >/dev/null
pipeline_run
: >"$WORK/engine.times"
: >"$WORK/pipeline.times"
PEAK_KIB=0
for _ in 1 2 3; do
    read -r seconds peak < <(engine_run)
    echo "$seconds" >>"$WORK/engine.times"
    [ "$peak" -gt "$PEAK_KIB" ] && PEAK_KIB=$peak
    diff -r -x Update -x Tressvane.Log "$WORK/client" "$WORK/install" >/dev/null ||
        { echo "the engine's installation differs from the client" >&2; exit 1; }
    start=$(now)
    pipeline_run
    awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }' >>"$WORK/pipeline.times"
done
ENGINE=$(median <"$WORK/engine.times")
PIPELINE=$(median <"$WORK/pipeline.times")
LARGEST=$(find "$WORK/client" -type f -printf '%s %P\n' | sort -n | tail -1)
LARGEST_SIZE=${LARGEST%% *}
BOUND_KIB=$((64 * 1024))
printf 'whole update of %d files, %d MiB from nginx: engine %.3f s, pipeline %.3f s, ratio %.3f (target <= 0.25)\n' \
    "$FILES" "$TOTAL_MIB" "$ENGINE" "$PIPELINE" "$(awk -v a="$ENGINE" -v b="$PIPELINE" 'BEGIN { print a / b }')"
printf 'peak memory %d KiB with a largest file of %d bytes; bound 64 MiB whatever the files: %s\n' \
    "$PEAK_KIB" "$LARGEST_SIZE" "$([ "$PEAK_KIB" -le "$BOUND_KIB" ] && echo within || echo EXCEEDED)"

if [ "$FILES" -eq 1 ]; then
    NAME=${LARGEST#* }
    : >"$WORK/download.times"
    : >"$WORK/decode.times"
    curl -sf "${BASE}7Zip//$NAME.tl" -o "$WORK/package.tl"
    for _ in 1 2 3; do
        start=$(now)
        curl -sf "${BASE}7Zip//$NAME.tl" -o /dev/null
        awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }' >>"$WORK/download.times"
        start=$(now)
        "$BIN/pelluvar-publish" unpack "$WORK/package.tl" "$LARGEST_SIZE" "$WORK/decoded"
        awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }' >>"$WORK/decode.times"
    done
    DOWNLOAD=$(median <"$WORK/download.times")
    DECODE=$(median <"$WORK/decode.times")
    LONGER=$(awk -v a="$DOWNLOAD" -v b="$DECODE" 'BEGIN { print (a > b ? a : b) }')
    printf 'one file alone: download %.3f s, decode %.3f s; engine over the longer %.3f (target <= 1.1)\n' \
        "$DOWNLOAD" "$DECODE" "$(awk -v a="$ENGINE" -v b="$LONGER" 'BEGIN { print a / b }')"
fi
