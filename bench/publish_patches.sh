#!/usr/bin/env bash
# Publishing with patches against publishing without: a 200-file, 100 MiB client published
# once, then again after 10 of its files changed in small edits. The second publish runs into
# a copy of the tree each time, once with the default history (a patch for each changed file
# from the version before) and once with --history 0; the ratio is the first's time over the
# second's, medians of three.
#
#   bench/publish_patches.sh BIN_DIR
set -euo pipefail
BIN=$(cd "$1" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelluvar-bench-XXXXXX")
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"
trap 'rm -rf "$WORK"' EXIT

make_client "$WORK/client" 200 100
"$BIN/pelluvar-publish" publish "$WORK/client" "$WORK/with" --name Quenloft >/dev/null 2>&1
"$BIN/pelluvar-publish" publish "$WORK/client" "$WORK/without" --name Quenloft --history 0 \
    >/dev/null 2>&1
# Ten files, spread over the sizes, each with a hundredth of its bytes changed in small edits.
python3 - "$WORK/client" <<'PY'
import os, random, sys
root = sys.argv[1]
files = sorted(os.path.join(d, n) for d, _, names in os.walk(root) for n in names)
files.sort(key=os.path.getsize)
rng = random.Random(33)
for path in files[::len(files) // 10][:10]:
    data = bytearray(open(path, "rb").read())
    for _ in range(max(1, len(data) // 100 // 10)):
        at = rng.randrange(max(1, len(data) - 10))
        data[at:at + 10] = rng.randbytes(10)
    open(path, "wb").write(data)
PY

# publish_run TREE [OPTION...]: the second publish into a fresh copy of TREE (hard links: the
# publisher only ever renames over what it replaces), its seconds.
publish_run() {
    local tree=$1
    shift
    rm -rf "$WORK/run" && cp -al "$WORK/$tree" "$WORK/run"
    local start
    start=$(now)
    "$BIN/pelluvar-publish" publish "$WORK/client" "$WORK/run" --name Quenloft "$@" >"$WORK/out" 2>&1
    since "$start"
}

: >"$WORK/with.times"
: >"$WORK/without.times"
for _ in 1 2 3; do
    publish_run with >>"$WORK/with.times"
    publish_run without --history 0 >>"$WORK/without.times"
done
publish_run with >/dev/null
PATCHES=$(sed -n 's/^patches: //p' "$WORK/out")
WITH=$(median <"$WORK/with.times")
WITHOUT=$(median <"$WORK/without.times")
printf 'publishing 10 changed files of 200 (100 MiB): with patches %.3f s (%s), without %.3f s, ratio %.3f (target <= 2)\n' \
    "$WITH" "$PATCHES" "$WITHOUT" "$(ratio "$WITH" "$WITHOUT")"
