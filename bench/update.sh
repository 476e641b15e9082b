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
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
cleanup() {
    stop_nginx
    rm -rf "$WORK"
}
trap cleanup EXIT

make_client "$WORK/client" "$FILES" "$TOTAL_MIB"
"$BIN/pelluvar-publish" publish "$WORK/client" "$WORK/server" --name Quenloft >/dev/null
start_nginx "$WORK/server"
BASE="http://127.0.0.1:$PORT/update1916/"

engine_run() {
    rm -rf "$WORK/install" && mkdir -p "$WORK/install"
    "$BIN/pelluvar-bench-update" "${BASE}xml/Quenloft.xml" "$WORK/install"
}

pipeline_run() {
    rm -rf "$WORK/install" && mkdir -p "$WORK/install/Update"
    curl -sf "${BASE}xml/Quenloft.xml" -o "$WORK/install/Update/Quenloft.xml"
    package_names "$WORK/install/Update/Quenloft.xml" |
        while read -r name md5; do
            tmp="$WORK/install/Update/$name.dtm"
            mkdir -p "$(dirname "$tmp")" "$(dirname "$WORK/install/$name")"
            curl -sf "${BASE}7Zip//$name.tl" |
                xz --format=raw --lzma1=lc=3,lp=0,pb=2,dict=16MiB -dc >"$tmp"
            echo "$md5  $tmp" | md5sum -c --quiet -
            mv -f "$tmp" "$WORK/install/$name"
        done
}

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
    since "$start" >>"$WORK/pipeline.times"
done
ENGINE=$(median <"$WORK/engine.times")
PIPELINE=$(median <"$WORK/pipeline.times")
LARGEST=$(find "$WORK/client" -type f -printf '%s %P\n' | sort -n | tail -1)
LARGEST_SIZE=${LARGEST%% *}
BOUND_KIB=$((100 * 1024))
printf 'whole update of %d files, %d MiB from nginx: engine %.3f s, pipeline %.3f s, ratio %.3f (target <= 0.25)\n' \
    "$FILES" "$TOTAL_MIB" "$ENGINE" "$PIPELINE" "$(ratio "$ENGINE" "$PIPELINE")"
printf 'peak memory %d KiB with a largest file of %d bytes; bound 100 MiB whatever the files: %s\n' \
    "$PEAK_KIB" "$LARGEST_SIZE" "$([ "$PEAK_KIB" -le "$BOUND_KIB" ] && echo within || echo EXCEEDED)"

if [ "$FILES" -eq 1 ]; then
    NAME=${LARGEST#* }
    : >"$WORK/download.times"
    : >"$WORK/decode.times"
    curl -sf "${BASE}7Zip//$NAME.tl" -o "$WORK/package.tl"
    for _ in 1 2 3; do
        start=$(now)
        curl -sf "${BASE}7Zip//$NAME.tl" -o /dev/null
        since "$start" >>"$WORK/download.times"
        start=$(now)
        "$BIN/pelluvar-publish" unpack "$WORK/package.tl" "$LARGEST_SIZE" "$WORK/decoded"
        since "$start" >>"$WORK/decode.times"
    done
    DOWNLOAD=$(median <"$WORK/download.times")
    DECODE=$(median <"$WORK/decode.times")
    LONGER=$(awk -v a="$DOWNLOAD" -v b="$DECODE" 'BEGIN { print (a > b ? a : b) }')
    printf 'one file alone: download %.3f s, decode %.3f s; engine over the longer %.3f (target <= 1.1)\n' \
        "$DOWNLOAD" "$DECODE" "$(ratio "$ENGINE" "$LONGER")"
fi

# The CPU seconds xz takes to decode every package, one process per package as the engine
# decodes each on its own. Each once: the same packages lie at their addresses by content too.
decode_cpu() {
    python3 - "$WORK/server/update1916/7Zip" <<'PY'
import pathlib, resource, subprocess, sys
for package in sorted(pathlib.Path(sys.argv[1]).rglob("*.tl")):
    with open(package, "rb") as f:
        subprocess.run(["xz", "--format=raw", "--lzma1=lc=3,lp=0,pb=2,dict=16MiB", "-dc"],
                       stdin=f, stdout=subprocess.DEVNULL, check=True)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(usage.ru_utime + usage.ru_stime)
PY
}

curl_config "$WORK/server/update1916/xml/Quenloft.xml" "$BASE" /dev/null >"$WORK/download.curl"
: >"$WORK/cpu.times"
: >"$WORK/parallel.times"
for _ in 1 2 3; do
    decode_cpu >>"$WORK/cpu.times"
    start=$(now)
    curl -Z --parallel-max 6 -K "$WORK/download.curl"
    since "$start" >>"$WORK/parallel.times"
done
CORES=$(nproc)
CPU=$(median <"$WORK/cpu.times")
PARALLEL=$(median <"$WORK/parallel.times")
BOUND=$(awk -v c="$CPU" -v n="$CORES" -v d="$PARALLEL" 'BEGIN { print c / n + d }')
printf 'every core: decoding %.3f s of CPU over %d cores, downloading alone %.3f s (curl, 6 at once); engine %.3f s over their %.3f s: %.3f (target <= 1.15)\n' \
    "$CPU" "$CORES" "$PARALLEL" "$ENGINE" "$BOUND" "$(ratio "$ENGINE" "$BOUND")"
