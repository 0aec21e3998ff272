#!/usr/bin/env bash
# Installs what building and testing Brindlemorrow needs on Debian 12, from Debian's archive only.
# usage: tools/install-deps.sh [--windows]
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build ccache pkg-config
    # JUCE, the VST 2 interface headers, and CLI11 for the command-line tools' arguments
    juce-modules-source fst-dev libcli11-dev
    # libraries JUCE and the plug-in link on Linux
    libfftw3-dev libcurl4-openssl-dev libfreetype-dev libfontconfig-dev libasound2-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libpng-dev libjpeg-dev
    # text rendering in the editor; IPAexGothic for the Japanese texts (JUCE's font list on Linux reads
    # .ttf and .otf files only, not the .ttc collections of the Noto CJK and WenQuanYi packages)
    fonts-dejavu-core fontconfig-config fonts-ipaexfont-gothic
    # tests and benchmarks
    libgtest-dev libbenchmark-dev xvfb xauth php-cli
    # the host tool's tests and memory benchmark: prlimit (file-size limits) and GNU time
    util-linux time
    # sanitizer and fuzzing builds: clang 14, its sanitizer and libFuzzer runtimes, the symbolizer
    clang-14 libclang-rt-14-dev llvm-14
)
# The Windows cross-build and its checks under Wine (tools/windows/), asked for with --windows.
if [ "${1:-}" = "--windows" ]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
