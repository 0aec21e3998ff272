#!/usr/bin/env bash
# Builds and runs every test (unit and integration, and the Windows build's checks under Wine) under
# a virtual X display, then the unit and integration tests again in the sanitizer builds, and fuzzes the
# saved-state reader (tools/run-sanitizers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/windows/build.sh
tools/build.sh -DBRINDLEMORROW_WINDOWS_BUILD_DIR="$PWD/build-windows"
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$(nproc)" --timeout 600
cd ..

# The same tests under AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer, and the fuzzer.
xvfb-run -a -s "-screen 0 1280x1024x24" tools/run-sanitizers.sh
