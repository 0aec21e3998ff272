# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers. The posix-threads variant is
# the one with std::thread, which JUCE needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(BRINDLEMORROW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRINDLEMORROW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRINDLEMORROW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRINDLEMORROW_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and from the prefix the cross-built image
# libraries were installed into; programs run on the build machine.
set(BRINDLEMORROW_WINDOWS_DEPS_DIR "" CACHE PATH "Prefix holding the cross-built libpng and libjpeg")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRINDLEMORROW_WINDOWS_DEPS_DIR)
set(CMAKE_FIND_ROOT_PATH /usr/${BRINDLEMORROW_MINGW_TRIPLE} ${BRINDLEMORROW_WINDOWS_DEPS_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake support is a package of the build machine (its juceaide runs here).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/x86_64-linux-gnu/cmake)

# libgcc, libstdc++ and winpthread linked in: the binaries then import only Windows' own DLLs.
# Release binaries leave the symbols of those static runtimes out.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
    set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
endforeach()
