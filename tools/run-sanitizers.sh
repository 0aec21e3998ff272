#!/usr/bin/env bash
# Runs the tests again under the sanitizers (clang 14), then fuzzes the saved-state reader:
#   build-asan  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, with libFuzzer's
#               coverage: every unit and integration test, then the saved-state fuzzer: the inputs
#               that once failed (tests/fuzz/regressions), then a fixed number of runs
#               (BRINDLEMORROW_FUZZ_RUNS, 80000 by default) from a fixed random seed
#               (BRINDLEMORROW_FUZZ_SEED, 1 by default; 0 draws a new one), so that a run repeats
#   build-tsan  ThreadSanitizer: the tests labelled as threaded
# Every report stops the run with an error. Called by tools/run-tests.sh under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_runs=${BRINDLEMORROW_FUZZ_RUNS:-80000}
fuzz_seed=${BRINDLEMORROW_FUZZ_SEED:-1}
jobs=$(nproc)

export CCACHE_SLOPPINESS=time_macros # juce_core embeds __DATE__
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Optimised lightly, with line tables for the reports' stacks.
configure() {
    local dir=$1 sanitizers=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
        -DBRINDLEMORROW_SANITIZERS="$sanitizers" -DBRINDLEMORROW_BUILD_BENCHMARKS=OFF \
        "${launcher[@]}" "$@"
}

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export TSAN_SYMBOLIZER_PATH=$ASAN_SYMBOLIZER_PATH
# intercept_tls_get_addr=0: clang 14's runtime guesses the extent of a dynamically loaded library's
# thread-local block from the bytes in front of it whenever the block's address happens to sit 16 bytes
# into a page; the plug-in's one-byte block lands there in a few runs out of a hundred, and the leak
# check at exit then scans a range from near address 0 and crashes ("Tracer caught signal 11"). Without
# the interception those blocks are not scanned at all: a pointer kept only there would show up as a
# leak, never hide one.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tools/sanitizers/ubsan.supp
export LSAN_OPTIONS=suppressions=$PWD/tools/sanitizers/lsan.supp
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan address,undefined -DBRINDLEMORROW_BUILD_FUZZERS=ON
cmake --build build-asan --parallel "$jobs"
# FFTW keeps its planner in memory that only its own globals point to; when the plug-in is unloaded
# and takes the library with it, that memory looks leaked. Loaded for the whole run, it stays reachable.
fftw=$(ldd build-asan/Brindlemorrow_artefacts/RelWithDebInfo/VST/Brindlemorrow.so |
    awk '/libfftw3/ { print $3 }' | paste -sd: -)
(cd build-asan && LD_PRELOAD=$fftw ctest --output-on-failure --parallel "$jobs" --timeout 900)

echo "== Saved-state fuzzer, $fuzz_runs runs from seed $fuzz_seed"
fuzz=build-asan/fuzz
rm -rf "$fuzz" && mkdir -p "$fuzz/corpus" "$fuzz/artifacts"
build-asan/tests/fuzz/brindlemorrow_fuzz_seeds "$fuzz/seeds"
# The processor's update check goes to a refusing loopback port (the fuzzer aims it there itself); the
# proxy keeps any other request on the machine too.
fuzzer=(https_proxy=http://127.0.0.1:9 build-asan/tests/fuzz/brindlemorrow_state_fuzzer
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$fuzz/artifacts/")
env "${fuzzer[@]}" tests/fuzz/regressions/*
env "${fuzzer[@]}" -runs="$fuzz_runs" -seed="$fuzz_seed" -print_final_stats=1 \
    -dict=tests/fuzz/saved-state.dict "$fuzz/corpus" "$fuzz/seeds"

echo "== ThreadSanitizer, threaded tests"
configure build-tsan thread
cmake --build build-tsan --parallel "$jobs" --target brindlemorrow_unit_tests brindlemorrow_integration_tests
(cd build-tsan && ctest --output-on-failure --parallel "$jobs" --timeout 900 -L threaded)
