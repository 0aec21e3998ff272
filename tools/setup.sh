#!/usr/bin/env bash
# One command from a fresh Debian 12 machine: installs the build dependencies, builds the VST3 and
# VST 2 plug-ins, installs them where Linux hosts look (~/.vst3, ~/.vst) and renders a short demo
# through the installed VST3.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh

artefacts=build/Brindlemorrow_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/Brindlemorrow.vst3"
cp -r "$artefacts/VST3/Brindlemorrow.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/Brindlemorrow.so" "$HOME/.vst/"
echo "Installed $HOME/.vst3/Brindlemorrow.vst3 and $HOME/.vst/Brindlemorrow.so"

mkdir -p out
build/tools/brindlehost demo-input --out out/demo-input.wav --seconds 4 --pitch 452
build/tools/brindlehost render "$HOME/.vst3/Brindlemorrow.vst3" --in out/demo-input.wav \
    --out out/demo-output.wav --block 256 --param unison=0.8
echo "Demo: out/demo-input.wav -> out/demo-output.wav"
