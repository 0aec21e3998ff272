# Windows builds (MinGW-w64, see cmake/toolchains/): Debian's JUCE carries no image or compression
# library code of its own, so the Windows binaries link static libpng and libjpeg (cross-built by
# tools/windows/build-deps.sh) and zlib from the MinGW sysroot.

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# Links the image libraries into a target that compiles JUCE's graphics module.
function(brindlemorrow_link_image_libraries target)
    target_link_libraries(${target} PUBLIC PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endfunction()
