#!/usr/bin/env bash
# Peak resident memory of the host tool's renders, a short and a long one, to show that a render's
# memory does not grow with its length: GNU time's maximum resident set size of `demo-input` writing
# each input and of `render` taking it through the plug-in.
# usage: benchmarks/render-memory.sh [plug-in] [seconds...]
#   (defaults: the built VST3 bundle; 10 and 600 seconds of stereo 48 kHz audio)
set -euo pipefail
cd "$(dirname "$0")/.."

host=build/tools/brindlehost
plugin=${1:-build/Brindlemorrow_artefacts/Release/VST3/Brindlemorrow.vst3}
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(10 600)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The plug-in's update check goes to a closed loopback port instead of the network.
export https_proxy=http://127.0.0.1:9

peak_kib() {
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
    cat "$work/peak"
}

printf '%-10s %-14s %-22s %s\n' seconds "input (MB)" "demo-input peak (MB)" "render peak (MB)"
for seconds in "${lengths[@]}"; do
    demo=$(peak_kib "$host" demo-input --seconds "$seconds" --out "$work/in.wav")
    render=$(peak_kib "$host" render "$plugin" --in "$work/in.wav" --out "$work/out.wav")
    printf '%-10s %-14s %-22s %s\n' "$seconds" "$(($(stat -c %s "$work/in.wav") / 1000000))" \
        "$((demo / 1024))" "$((render / 1024))"
    rm -f "$work/in.wav" "$work/out.wav"
done
