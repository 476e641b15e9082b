#!/usr/bin/env bash
# Prepares this machine to build Windows programs and run them under Wine, or takes down what
# it started.
#
#   tools/windows/setup.sh [up]   installs what is missing, makes the zh_CN.UTF-8 locale, a
#                                 display (Xvfb, unless DISPLAY is set) and the Wine prefix,
#                                 and leaves a persistent wineserver running
#   tools/windows/setup.sh down   stops the wineserver and the Xvfb that "up" started
#   source tools/windows/setup.sh defines pv_windows_up and pv_windows_down and runs nothing
#
# Everything lives in PV_WINDOWS_DIR (default: build-windows in the worktree): the prefix in
# wineprefix/, the display in display (read by wine-run), the Xvfb's process id in xvfb.pid.
# A prefix is made once; delete the folder for a fresh one.

# The packages (PV_WINDOWS_PACKAGES) and how they are installed are tools/packages.sh's,
# shared with ./run.
# shellcheck source=tools/packages.sh
. "$(dirname "${BASH_SOURCE[0]}")/../packages.sh"

pv_windows_dir() {
    local here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    echo "${PV_WINDOWS_DIR:-$(cd "$here/../.." && pwd)/build-windows}"
}

pv_windows_install() { pv_install_missing "setup.sh: installing" "${PV_WINDOWS_PACKAGES[@]}"; }

# Wine takes the ANSI code page from LC_CTYPE: zh_CN.UTF-8 gives code page 936, if the locale
# exists.
pv_windows_locale() {
    locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return 0
    echo "setup.sh: generating zh_CN.UTF-8"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}

# Starts an Xvfb on a display it picks itself (-displayfd says which, once it accepts
# clients) unless DISPLAY is already set.
pv_windows_display() {
    local dir=$1
    if [ -n "${DISPLAY:-}" ]; then
        echo "$DISPLAY" >"$dir/display"
        return 0
    fi
    if [ -f "$dir/xvfb.pid" ] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; then
        return 0
    fi
    local fifo=$dir/displayfd
    rm -f "$fifo"
    mkfifo "$fifo"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" \
        </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    local number=""
    read -r -t 30 number <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$number" ]; then
        echo "setup.sh: Xvfb did not start (see $dir/xvfb.log)" >&2
        return 1
    fi
    echo ":$number" >"$dir/display"
}

pv_windows_up() {
    local dir
    dir=$(pv_windows_dir)
    pv_windows_install || return 1
    pv_windows_locale || return 1
    mkdir -p "$dir"
    pv_windows_display "$dir" || return 1
    local prefix=$dir/wineprefix
    export WINEPREFIX=$prefix DISPLAY
    DISPLAY=$(cat "$dir/display")
    if [ ! -f "$prefix/system.reg" ]; then
        echo "setup.sh: creating the Wine prefix $prefix"
        local start=$SECONDS
        # Mono and Gecko would be offered for download; nothing here runs .NET or HTML.
        LC_CTYPE=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
            wineboot --init </dev/null >"$dir/wineboot.log" 2>&1 || {
            echo "setup.sh: wineboot failed (see $dir/wineboot.log)" >&2
            return 1
        }
        # wineboot returns before the prefix is written out; the server ends when it is.
        wineserver --wait
        echo "setup.sh: prefix made in $((SECONDS - start)) s"
    fi
    # Wine links the user's Desktop, Documents and the like to the home folder; programs under
    # test (the player's setup makes a desktop shortcut) must write into the prefix only.
    local folder
    for folder in "$prefix"/drive_c/users/*/*; do
        if [ -L "$folder" ]; then
            rm "$folder" && mkdir "$folder"
        fi
    done
    # The Song face of a Chinese Windows, so that dialogs are laid out as on the players'
    # machines (song_face.py says why Wine's own fallback will not do). Before the server
    # starts, which reads the fonts folder.
    local song=$prefix/drive_c/windows/Fonts/simsun.ttf
    if [ ! -f "$song" ]; then
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/song_face.py" "$song.part" &&
            mv "$song.part" "$song" || {
            echo "setup.sh: the Song face could not be made" >&2
            return 1
        }
    fi
    # A persistent server saves each program ~2 s of start-up. It outlives this script, so it
    # must not hold the caller's output open.
    # A server already running on the prefix (an earlier "up") makes it end with 2, and stays.
    local started=0
    LC_CTYPE=zh_CN.UTF-8 wineserver --persistent </dev/null >>"$dir/wineserver.log" 2>&1 ||
        started=$?
    if [ "$started" -ne 0 ] && [ "$started" -ne 2 ]; then
        echo "setup.sh: wineserver did not start (see $dir/wineserver.log)" >&2
        return 1
    fi
    # Wine's own services and desktop start with the first program and stay as long as the
    # server does. Started here, they hold this log open; started by a test, they would hold
    # the test's output pipe open, and ctest would wait for them until its timeout.
    LC_CTYPE=zh_CN.UTF-8 WINEDEBUG=-all wine cmd /c exit </dev/null >>"$dir/wineserver.log" 2>&1
    echo "setup.sh: ready: WINEPREFIX=$prefix DISPLAY=$DISPLAY"
}

pv_windows_down() {
    local dir
    dir=$(pv_windows_dir)
    if [ -f "$dir/wineprefix/system.reg" ]; then
        WINEPREFIX=$dir/wineprefix wineserver --kill || true
    fi
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$dir/xvfb.pid" "$dir/display"
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case ${1:-up} in
    up) pv_windows_up ;;
    down) pv_windows_down ;;
    *)
        echo "usage: $0 [up|down]" >&2
        exit 2
        ;;
    esac
fi
