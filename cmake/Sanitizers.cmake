# Sanitizer and fuzzing builds. Every target made after this is included gets the same flags: JUCE's
# modules compile as part of our targets, so the framework's code is instrumented along with ours, and
# the plug-in binaries match the hosts that load them.
#
#   BRINDLEMORROW_SANITIZERS   e.g. "address,undefined" or "thread"; empty for an ordinary build
#   BRINDLEMORROW_BUILD_FUZZERS the libFuzzer targets (clang only); the code they reach is built with
#                               coverage instrumentation for the fuzzer

set(BRINDLEMORROW_SANITIZERS "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
option(BRINDLEMORROW_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

if(BRINDLEMORROW_SANITIZERS)
    # Frame pointers keep the reports' stacks whole. UBSan's reports stay recoverable so that its
    # suppressions file applies; halt_on_error (set by the test script) still stops at the first one.
    set(brindlemorrow_sanitizer_flags -fsanitize=${BRINDLEMORROW_SANITIZERS} -fno-omit-frame-pointer)
    add_compile_options(${brindlemorrow_sanitizer_flags})
    add_link_options(-fsanitize=${BRINDLEMORROW_SANITIZERS})
endif()

if(BRINDLEMORROW_BUILD_FUZZERS)
    # The coverage hooks that every target then calls come with the sanitizer's runtime.
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT BRINDLEMORROW_SANITIZERS MATCHES "address")
        message(FATAL_ERROR "BRINDLEMORROW_BUILD_FUZZERS needs clang (libFuzzer) and address among the sanitizers")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# JUCE links plug-in binaries with --no-undefined, but a sanitized plug-in leaves the sanitizer's
# runtime to the host that loads it (clang links the runtime into executables only).
function(brindlemorrow_sanitize_plugin target)
    if(BRINDLEMORROW_SANITIZERS OR BRINDLEMORROW_BUILD_FUZZERS)
        target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
endfunction()
