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

# What building and testing the Linux program needs.
LINUX_PACKAGES=(cmake make g++ pkg-config libjsoncpp-dev libgtest-dev opus-tools util-linux)
