#!/usr/bin/env bash
# Builds and runs every test (unit and integration) under a virtual X display, then again in the
# sanitizer builds, and fuzzes the saved-state reader (tools/run-sanitizers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$(nproc)" --timeout 600
cd ..

# The same tests under AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer, and the fuzzer.
xvfb-run -a -s "-screen 0 1280x1024x24" tools/run-sanitizers.sh
