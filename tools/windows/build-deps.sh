#!/usr/bin/env bash
# Cross-builds the image libraries that Debian's JUCE decodes pictures with (libpng, libjpeg) as
# static Windows x64 libraries from Debian's own source packages, into <dir>/prefix. The sources come
# through a private apt configuration with deb-src entries, so the system's apt setup is left alone.
# A rerun with the same versions does nothing.
#
# usage: tools/windows/build-deps.sh <dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "${1:?usage: build-deps.sh <dir>}"
deps="$(cd "$1" && pwd)"
prefix="$deps/prefix"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"

# Versions whose sources the archive serves: the security archive lists newer libpng binaries than
# the sources it keeps.
png_version=1.6.39-2+deb12u5
jpeg_version=1:2.1.5-2
wanted="libpng1.6=$png_version libjpeg-turbo=$jpeg_version"
if [ -f "$prefix/versions" ] && [ "$(cat "$prefix/versions")" = "$wanted" ]; then
    exit 0
fi

# Runs a step with its output in a log, shown only when the step fails.
log="$deps/last-step.log"
quiet() {
    "$@" >"$log" 2>&1 || {
        cat "$log" >&2
        exit 1
    }
}

# --- The source packages -------------------------------------------------------------------------

apt_dir="$deps/apt"
rm -rf "$apt_dir" "$deps/src"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$deps/src"

# deb-src entries for the Debian archives the system installs from.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
entries="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' 'Origin: Debian' 2>/dev/null | sort -u)"
if [ -z "$entries" ]; then
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    entries="http://deb.debian.org/debian $codename main
http://deb.debian.org/debian $codename-updates main
http://deb.debian.org/debian-security $codename-security main"
fi
while read -r uri suite component; do
    echo "deb-src [signed-by=$keyring] $uri $suite $component"
done <<<"$entries" >"$apt_dir/sources.list"

cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "$(id -un)";
EOF
export APT_CONFIG="$apt_dir/apt.conf"
quiet apt-get update
# The pinned versions first; should the archive have dropped them, whatever sources it serves now.
(cd "$deps/src" && { apt-get source "libpng1.6=$png_version" "libjpeg-turbo=$jpeg_version" >"$log" 2>&1 ||
    quiet apt-get source libpng1.6 libjpeg-turbo; })
unset APT_CONFIG

png_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*')"
jpeg_src="$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*')"

# --- The builds ------------------------------------------------------------------------------------

rm -rf "$prefix" "$deps/build-png" "$deps/build-jpeg"
mkdir -p "$prefix/include" "$prefix/lib"
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release)

# Windows' rpcndr.h declares boolean as unsigned char; libjpeg's Windows jconfig.h skips its own
# (identical) typedef once rpcndr.h has been read, but JUCE includes jpeglib.h inside a namespace
# and needs the name declared there, so the typedef is made unconditional.
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* same type as rpcndr.h: redeclaring it is harmless */|' \
    "$jpeg_src/win/jconfig.h.in"
grep -q '^#if 1 /\* same type as rpcndr.h' "$jpeg_src/win/jconfig.h.in"

quiet cmake -S "$jpeg_src" -B "$deps/build-jpeg" "${cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
quiet cmake --build "$deps/build-jpeg" --target jpeg-static --parallel "$(nproc)"
cp "$deps/build-jpeg/libjpeg.a" "$prefix/lib/"
cp "$deps/build-jpeg/jconfig.h" "$prefix/include/"
# JUCE asks for libjpeg's internals (JPEG_INTERNALS), so jpegint.h goes beside jpeglib.h.
cp "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$jpeg_src/jpegint.h" "$prefix/include/"

# zlib comes from Debian's libz-mingw-w64-dev, linked statically.
quiet cmake -S "$png_src" -B "$deps/build-png" "${cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON
quiet cmake --build "$deps/build-png" --parallel "$(nproc)"
quiet cmake --install "$deps/build-png"

echo "$wanted" >"$prefix/versions"
echo "Windows libpng $png_version and libjpeg $jpeg_version in $prefix"
