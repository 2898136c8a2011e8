# Sourced by tools/build-windows: the encoder's libraries and opusenc.exe for Windows,
# cross-built as static libraries and one static program from Debian's source packages.
# Needs tools/common.sh sourced first, and set -e: a failed step ends the build, so
# call these functions as plain commands, never as a condition (in which bash ignores
# set -e all the way down, even in the builds started in the background).

WINDOWS_HOST=x86_64-w64-mingw32
# The linker's option that leaves a program's header without the time it was linked.
WINDOWS_NO_TIMESTAMP=-Wl,--no-insert-timestamp
# Everything in the encoder's build, in the order it is built: each needs only those
# before it.
ENCODER_SOURCES=(libogg opus opusfile libopusenc flac opus-tools)

# The newest version of a source package that the machine's apt offers.
newest_source_version() {
    local newest="" version
    for version in $(apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p'); do
        if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then
            newest="$version"
        fi
    done
    [ -n "$newest" ] || { echo "no source package $1 known to apt" >&2; return 1; }
    echo "$newest"
}

# Unpacks source package PACKAGE at VERSION into the empty folder DIR. Where Debian's
# diff cannot be had but the upstream tarball can, that tarball is used as it is, once
# it matches the SHA-256 that the .dsc gives for it.
unpack_source() {
    local package="$1" version="$2" dir="$3"
    (cd "$dir" && apt-get source -q "$package=$version" </dev/null) && return 0
    local entry
    entry="$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\} [0-9]* [^ ]*\.orig\.tar\.[^ ]*\)$/\1/p' \
        "$dir/${package}_${version#*:}.dsc" 2>/dev/null)"
    [ -n "$entry" ] || { echo "$package $version: no .dsc naming an upstream tarball"; return 1; }
    local name="${entry##* }"
    (cd "$dir" && echo "${entry%% *}  $name" | sha256sum -c --strict) || return 1
    echo "$package $version: Debian's diff is missing, building the upstream tarball $name as it is"
    tar -xf "$dir/$name" -C "$dir"
}

# Configures PACKAGE, unpacked in DEPS/PACKAGE/source, for Windows in DEPS/PACKAGE/build,
# with the further arguments as configure options.
configure_windows_source() {
    local package="$1"
    shift
    local tree dir="$deps/$package" path_map
    path_map="$(build_path_map)"
    tree="$(unpacked_source "$deps" "$package")"
    # Debian's patches land after the release's generated files: a patched Makefile.am
    # would look newer than its Makefile.in, and make would call automake. The
    # release's own generated files are the ones to build with.
    find "$tree" \( -name configure -o -name aclocal.m4 -o -name config.h.in \
        -o -name Makefile.in \) -exec touch -d "@$(date +%s.%N)" {} +
    # The release tarballs carry their configure scripts: no autoreconf. Only the
    # prefix's .pc files count, never the build machine's, and with their static
    # flags, since everything here links statically.
    rm -rf "$dir/build"
    mkdir -p "$dir/build"
    (cd "$dir/build" && PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
        "$tree/configure" --host="$WINDOWS_HOST" --prefix="$prefix" \
        --disable-shared --enable-static \
        CC="$WINDOWS_HOST-gcc-posix" CXX="$WINDOWS_HOST-g++-posix" \
        CPPFLAGS="$path_map" PKG_CONFIG="pkg-config --static" "$@")
}

# Builds and installs one library into the prefix.
build_windows_library() {
    configure_windows_source "$@"
    make -C "$deps/$1/build" -j "$jobs"
    make -C "$deps/$1/build" install
}

# Appends WORDS to the FIELD line of the prefix's NAME.pc.
extend_pc_field() {
    local name="$1" field="$2" words="$3"
    sed -i "/^$field:/s|\$| $words|" "$prefix/lib/pkgconfig/$name.pc"
}

# One function for each of ENCODER_SOURCES.
encoder_libogg() {
    build_windows_library libogg
}
encoder_opus() {
    build_windows_library opus --disable-doc --disable-extra-programs
    # _FORTIFY_SOURCE in opus calls __memcpy_chk and the like, which mingw-w64 has in
    # libssp.
    extend_pc_field opus Libs.private -lssp
}
encoder_opusfile() {
    build_windows_library opusfile --disable-http --disable-doc --disable-examples
}
encoder_libopusenc() {
    build_windows_library libopusenc --disable-doc --disable-examples
}
encoder_flac() {
    build_windows_library flac --with-ogg="$prefix" \
        --disable-programs --disable-examples --disable-doxygen-docs --disable-cpplibs
    # A program linking the static libFLAC must not look for its functions in a DLL;
    # its stack protector and _FORTIFY_SOURCE need libssp.
    extend_pc_field flac Cflags -DFLAC__NO_DLL
    extend_pc_field flac Libs.private -lssp
}
# opusenc.exe, linked with everything static: libtool passes the compiler's -static
# only as its own -all-static, which configure's test links would not understand, so
# it goes to make. Stripped by the linker, with no link time in its header (strip
# would write its own), so that every build of it is the same.
encoder_opus-tools() {
    configure_windows_source opus-tools --with-flac
    make -C "$deps/opus-tools/build" -j "$jobs" \
        LDFLAGS="-all-static -Wl,-s $WINDOWS_NO_TIMESTAMP" opusenc.exe
    mkdir -p "$prefix/bin"
    cp "$deps/opus-tools/build/opusenc.exe" "$prefix/bin/opusenc.exe"
}

# Builds the given packages of ENCODER_SOURCES at once, each adding to DEPS/PACKAGE.log;
# fails, showing the end of the log, if any of them fails.
build_encoder_packages() {
    local package failed=0
    local -A pids
    for package in "$@"; do
        echo "building $package for Windows"
        (set -e; "encoder_$package") >>"$deps/$package.log" 2>&1 &
        pids[$package]=$!
    done
    for package in "$@"; do
        wait "${pids[$package]}" && continue
        echo "building $package for Windows failed; the end of $deps/$package.log:"
        tail -n 40 "$deps/$package.log"
        failed=1
    done
    return "$failed"
}

# Builds all of the encoder into PREFIX (sources and build trees in DEPS) unless the
# stamp shows it built from the same source versions with the same compiler.
build_windows_encoder() {
    local deps="$1" prefix="$2" jobs="$3"
    add_source_entries
    local -A version
    local package key="compiler $(dpkg-query -W -f='${Package} ${Version} ' \
        "gcc-mingw-w64-x86-64-posix" "mingw-w64-x86-64-dev")with build paths mapped and no link times "
    for package in "${ENCODER_SOURCES[@]}"; do
        version[$package]="$(newest_source_version "$package")" || return 1
        key+="$package ${version[$package]} "
    done
    local stamp="$prefix/encoder.stamp"
    [ "$(cat "$stamp" 2>/dev/null)" = "$key" ] && return 0
    rm -f "$stamp"
    for package in "${ENCODER_SOURCES[@]}"; do
        rm -rf "${deps:?}/$package"
        mkdir -p "$deps/$package/source"
        unpack_source "$package" "${version[$package]}" "$deps/$package/source" \
            >"$deps/$package.log" 2>&1 || { cat "$deps/$package.log"; return 1; }
    done
    # Each group needs only the groups before it.
    build_encoder_packages libogg opus
    build_encoder_packages opusfile libopusenc flac
    build_encoder_packages opus-tools
    echo "$key" >"$stamp"
}
