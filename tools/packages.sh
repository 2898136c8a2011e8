# Sourced through tools/common.sh: installs Debian packages that are not there yet,
# and lists what each script needs. A new machine (and CI) starts without them, so
# every script asks for what it uses.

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

# What building and testing the Linux program needs.
LINUX_PACKAGES=(cmake make g++ pkg-config dpkg-dev libjsoncpp-dev libgtest-dev opus-tools util-linux
                libopusfile-dev libflac-dev libogg-dev libopus-dev libfuse3-dev fuse3 strace
                e2fsprogs exfat-fuse exfatprogs fusefat dosfstools)
# What running the Windows programs needs.
WINE_PACKAGES=(wine wine64)
# What cross-building the Windows program and its tests needs.
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev
                  xz-utils pkg-config libjsoncpp-dev googletest "${WINE_PACKAGES[@]}")
# What making and testing the downloads needs besides the two builds (the .deb is
# built by dpkg-buildpackage with debhelper; lintian and devscripts' hardening-check
# look it over).
PACKAGE_PACKAGES=(zip unzip lintian devscripts python3 binutils debhelper)
# What the other scripts need besides the Linux build: the demo's speech, the bench's
# peak memory, the fuzzers' compiler and runtime.
DEMO_PACKAGES=(espeak-ng)
BENCH_PACKAGES=(time)
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# The style check.
FORMAT_PACKAGES=(clang-format)
