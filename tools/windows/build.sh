#!/usr/bin/env bash
# Cross-builds the Windows x64 plug-ins with MinGW-w64 into build-windows/: the VST3 bundle
# (Brindlemorrow.vst3), the VST 2 DLL (Brindlemorrow.dll) and the host tool (brindlehost.exe).
# Installs what it needs from Debian first; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/../.."

tools/install-deps.sh --windows
tools/windows/build-deps.sh build-windows/deps

export CCACHE_SLOPPINESS=time_macros # juce_core embeds __DATE__
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# No FFTW for MinGW: JUCE's own FFT serves instead.
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
    -DBRINDLEMORROW_WINDOWS_DEPS_DIR="$PWD/build-windows/deps/prefix" \
    -DBRINDLEMORROW_USE_FFTW=OFF -DBRINDLEMORROW_BUILD_TESTS=OFF -DBRINDLEMORROW_BUILD_BENCHMARKS=OFF "$@"
cmake --build build-windows --parallel "$(nproc)" --target Brindlemorrow_VST3 Brindlemorrow_VST brindlehost

artefacts=build-windows/Brindlemorrow_artefacts/Release
echo "Windows x64: $artefacts/VST3/Brindlemorrow.vst3, $artefacts/VST/Brindlemorrow.dll," \
    "build-windows/tools/brindlehost.exe"
