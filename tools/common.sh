# Sourced by every script in tools/, from the top of the tree: the Debian packages
# (tools/packages.sh), the Linux build, where the Windows build's sources lie, the
# version and its downloads, and the Wine prefix.
source tools/packages.sh

# The compiler's option that writes the tree's own folder as "." wherever a build
# would record it (debugging information, __FILE__), so that a build gives the same
# bytes in whatever folder it is made.
build_path_map() {
    echo "-ffile-prefix-map=$PWD=."
}

# The folder of jsoncpp's unpacked Debian source in DEPS.
jsoncpp_source() {
    find "$1/jsoncpp" -mindepth 1 -maxdepth 1 -type d -name 'libjsoncpp-*' | head -n 1
}

# jsoncpp as a static library, from the Debian source package of the version the
# Linux build uses, installed into PREFIX (its sources go to DEPS); further
# arguments go to its configure step (a toolchain file, for instance).
build_static_jsoncpp() {
    local deps="$1" prefix="$2"
    shift 2
    local version
    version="$(dpkg-query -W -f='${source:Version}' libjsoncpp-dev)"
    local stamp="$prefix/jsoncpp-$version-paths-mapped"
    [ -e "$stamp" ] && return 0
    # Called where set -e does not hold (left of a ||), so each step guards the
    # next: a failed build must never leave its stamp.
    add_source_entries || return 1
    rm -rf "$deps/jsoncpp" && mkdir -p "$deps/jsoncpp" || return 1
    (cd "$deps/jsoncpp" && apt-get source -q "libjsoncpp=$version" </dev/null) || return 1
    local source
    source="$(jsoncpp_source "$deps")"
    cmake -S "$source" -B "$deps/jsoncpp/build" "$@" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_CXX_FLAGS="$(build_path_map)" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
        -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_EXAMPLE=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF || return 1
    cmake --build "$deps/jsoncpp/build" -j "$(nproc)" || return 1
    cmake --install "$deps/jsoncpp/build" || return 1
    touch "$stamp"
}

# The Linux build links conv statically against jsoncpp built here: a dynamically
# linked conv spends most of its own time in the loader.
LINUX_DEPS=build/linux-deps

# Configures the Linux program's release build in build/ and builds the given
# targets, or all of them.
build_linux() {
    mkdir -p "$LINUX_DEPS"
    build_static_jsoncpp "$PWD/$LINUX_DEPS" "$PWD/$LINUX_DEPS/prefix" >"$LINUX_DEPS.log" 2>&1 \
        || { cat "$LINUX_DEPS.log" >&2; return 1; }
    cmake -S . -B build -Djsoncpp_DIR="$PWD/$LINUX_DEPS/prefix/lib/cmake/jsoncpp" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=ON
    cmake --build build -j "$(nproc)" ${1:+--target "$@"}
}

# Where tools/build-windows keeps the Windows libraries' sources, their builds and
# the prefix they install into; tools/package takes licences from those sources.
WINDOWS_DEPS=build/windows-deps

# The one folder of PACKAGE's Debian source, unpacked in DEPS/PACKAGE/source.
unpacked_source() {
    find "$1/$2/source" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# The version CMakeLists.txt gives the project.
conv_version() {
    local version
    version="$(sed -n 's/^project(conv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
    [ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; return 1; }
    echo "$version"
}

# Writes into the folder FOLDER, made if need be, the conv.json that the Linux
# program PROGRAM writes where it finds none: the program itself says it, so that no
# packaged file drifts from the defaults.
default_settings() {
    local program="$1" folder="$2"
    mkdir -p "$folder" && cp "$program" "$folder/conv" || return 1
    "$folder/conv" >/dev/null || true   # no file named: it writes the settings, then stops
    rm -f "$folder/conv"
    [ -s "$folder/conv.json" ] || { echo "conv wrote no default settings" >&2; return 1; }
}

# The downloads tools/package makes of VERSION, in DIST.
DIST=build/dist
zip_path() {
    echo "$PWD/$DIST/conv-$1-windows-x64.zip"
}
deb_path() {
    echo "$PWD/$DIST/conv_$1_amd64.deb"
}

# Runs COMMAND with Wine pointed at a prefix of its own, made in the folder PREFIX,
# and stops that prefix's wineserver afterwards, whatever came of COMMAND; returns
# COMMAND's status. The prefix's environment stays exported.
in_wine_prefix() {
    export WINEPREFIX="$1"
    shift
    export WINEDEBUG=-all
    # Wine maps file names to the host's through the locale; one not generated on this
    # machine mangles names outside ASCII before Windows sees them.
    export LC_ALL=C.UTF-8
    # No Mono or Gecko: nothing here needs them, and asking for them would wait.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot --init </dev/null >/dev/null 2>&1
    local status=0
    "$@" || status=$?
    wineserver -k 2>/dev/null || true
    return "$status"
}

# tools/test names in CONV_TEST_TALLY a file where each suite it runs adds its count,
# one line "SUITE PASSED FAILED", for the whole run's count at its end. Run alone, a
# suite keeps no count.
tally() {
    [ -z "${CONV_TEST_TALLY:-}" ] || echo "$1 $2 $3" >>"$CONV_TEST_TALLY"
}

# Runs ctest over the build folder DIR with further options, and tallies its tests
# as the suite SUITE from ctest's summary ("… tests failed out of N"). A run of no
# test fails. Returns ctest's status.
run_ctest() {
    local suite="$1" dir="$2"
    shift 2
    local log status
    log="$(mktemp)"
    if ctest --test-dir "$dir" --no-tests=error "$@" 2>&1 | tee "$log"; then
        status=0
    else
        status=$?
    fi
    local summary
    summary="$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
    rm -f "$log"
    if [ -n "$summary" ]; then
        local failed="${summary%% *}" total="${summary##* }"
        tally "$suite" $((total - failed)) "$failed"
    else
        tally "$suite" 0 1
        [ "$status" -ne 0 ] || status=1
    fi
    return "$status"
}
