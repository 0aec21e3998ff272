#!/bin/sh
# Regenerates the editor's pictures in resources/ from code and checks them.
# Needs Debian's librsvg2-bin (rsvg-convert), fonts-dejavu-core and python3 (standard library only).
# Building the plug-in does not need this: the generated PNGs are committed.
set -eu
export PYTHONDONTWRITEBYTECODE=1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt-get install librsvg2-bin" >&2; exit 1; }
fc-list | grep -q 'DejaVuSans-Bold.ttf' || { echo "DejaVu fonts missing: apt-get install fonts-dejavu-core" >&2; exit 1; }
cd "$here"
python3 build.py "$root/resources"
python3 check.py "$root/resources"
