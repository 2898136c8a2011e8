# Sourced by the scripts in tools/: installs Debian packages that are not there yet.
# A new machine (and CI) starts without them, so every script asks for what it uses.

need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if [ -z "${CONV_APT_UPDATED:-}" ]; then
        "${sudo[@]}" apt-get update -q || return 1
        export CONV_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null
}

# apt-get source needs deb-src entries: the machine's own deb entries, with the
# source type, so the sources come from where its packages come from.
add_source_entries() {
    if grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; then
        return 0
    fi
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    local stanzas lines
    stanzas="$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }')"
    lines="$(sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list 2>/dev/null || true)"
    [ -n "$stanzas" ] && printf '%s\n' "$stanzas" | "${sudo[@]}" tee /etc/apt/sources.list.d/conv-deb-src.sources >/dev/null
    [ -n "$lines" ] && printf '%s\n' "$lines" | "${sudo[@]}" tee /etc/apt/sources.list.d/conv-deb-src.list >/dev/null
    "${sudo[@]}" apt-get update -q
}

# jsoncpp as a static library, from the Debian source package of the version the
# Linux build uses, installed into PREFIX (its sources go to DEPS); further
# arguments go to its configure step (a toolchain file, for instance).
build_static_jsoncpp() {
    local deps="$1" prefix="$2"
    shift 2
    local version
    version="$(dpkg-query -W -f='${source:Version}' libjsoncpp-dev)"
    local stamp="$prefix/jsoncpp-$version"
    [ -e "$stamp" ] && return 0
    add_source_entries
    rm -rf "$deps/jsoncpp"
    mkdir -p "$deps/jsoncpp"
    (cd "$deps/jsoncpp" && apt-get source -q "libjsoncpp=$version" </dev/null)
    local source
    source="$(find "$deps/jsoncpp" -mindepth 1 -maxdepth 1 -type d -name 'libjsoncpp-*' | head -n 1)"
    cmake -S "$source" -B "$deps/jsoncpp/build" "$@" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
        -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_EXAMPLE=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF
    cmake --build "$deps/jsoncpp/build" -j "$(nproc)"
    cmake --install "$deps/jsoncpp/build"
    touch "$stamp"
}

# What building and testing the Linux program needs.
LINUX_PACKAGES=(cmake make g++ pkg-config dpkg-dev libjsoncpp-dev libgtest-dev opus-tools util-linux
                libopusfile-dev libflac-dev libogg-dev libopus-dev libfuse3-dev fuse3)

# The Linux build links conv statically against jsoncpp built here: a dynamically
# linked conv spends most of its own time in the loader.
LINUX_DEPS=build/linux-deps
linux_cmake_options() {
    mkdir -p "$LINUX_DEPS"
    build_static_jsoncpp "$PWD/$LINUX_DEPS" "$PWD/$LINUX_DEPS/prefix" >"$LINUX_DEPS.log" 2>&1 \
        || { cat "$LINUX_DEPS.log"; return 1; }
    echo "-Djsoncpp_DIR=$PWD/$LINUX_DEPS/prefix/lib/cmake/jsoncpp"
}

# What making and testing the downloads needs besides the two builds.
PACKAGE_PACKAGES=(zip unzip lintian python3 binutils)
