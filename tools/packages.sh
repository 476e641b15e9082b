# shellcheck shell=bash disable=SC2034
# The Debian packages the project needs, in one place for ./run and tools/windows/setup.sh,
# and the function both install them with. Sourced; it runs nothing.

# The Linux build, its tests, the demonstration and the benchmarks. nsis and 7zip: the
# publisher's tests make a player's setup with makensis and read what it installs with 7-Zip.
PV_PACKAGES=(
    g++ cmake ninja-build pkg-config ccache python3 curl xz-utils openssl
    libgtest-dev libgmock-dev libbenchmark-dev
    liblzma-dev libcurl4-openssl-dev libxml2-dev libssl-dev
    libfreetype-dev libpng-dev fonts-arphic-uming libgtk-3-dev
    nginx-light xvfb xdotool openbox x11-utils imagemagick fontconfig strace
    nsis 7zip
)

# ./run fuzz only: clang and its libFuzzer and sanitizer runtimes.
PV_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# The Windows build and its tests under Wine. nsis is for the player's setup program, which
# the Linux pelluvar-publish makes from the Windows build (pelluvar-publish installer) and the
# Windows tests install under Wine.
PV_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
    libgcrypt-mingw-w64-dev lzma-dev googletest
    xvfb x11-apps xdotool locales fonts-arphic-uming python3-fonttools
    nsis
)

# pv_install_missing SAYING PACKAGE...: installs those of PACKAGE that are not installed yet
# (when none is missing, apt-get is not called at all), saying SAYING and their names first.
pv_install_missing() {
    local saying=$1 missing=() p
    shift
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "$saying ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
            --no-install-recommends "${missing[@]}"
}
