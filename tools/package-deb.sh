# Sourced by tools/package and tools/test-package: the Debian package, built from
# debian/ by dpkg-buildpackage with the static Linux program. Needs tools/common.sh
# sourced first and the Linux build, whose static jsoncpp the program links.

# Builds DEB_FILE, conv VERSION's package, from a copy of the source tree in the empty
# folder STAGE: dpkg-buildpackage writes its results beside the tree it builds.
package_deb() {
    local stage="$1" deb_file="$2" version="$3"
    local changelog_version
    changelog_version="$(dpkg-parsechangelog -S Version)" || return 1
    if [ "$changelog_version" != "$version" ]; then
        echo "debian/changelog is at $changelog_version, CMakeLists.txt at $version" >&2
        return 1
    fi

    # The tree as it stands: the files git tracks or would, edits included.
    local tree="$stage/conv-$version" file
    mkdir -p "$tree"
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
        [ -e "$file" ] && printf '%s\0' "$file"
    done | tar --null -T - -cf - | tar -xf - -C "$tree" || return 1

    # Dated by its changelog entry, as dpkg-buildpackage does, so that two builds of
    # the same tree give the same bytes.
    (cd "$tree" && env -u SOURCE_DATE_EPOCH \
        CONV_STATIC_JSONCPP="$OLDPWD/$LINUX_DEPS/prefix/lib/cmake/jsoncpp" \
        dpkg-buildpackage -b -us -uc -J"$(nproc)") >"$stage/build.log" 2>&1 \
        || { tail -n 40 "$stage/build.log" >&2; return 1; }

    # The .deb carries the static program: it starts in half the time of one linked
    # against the shared libraries.
    if readelf -l "$tree/debian/conv/usr/lib/conv/conv" | grep -q INTERP; then
        echo "the packaged conv is linked dynamically; the package needs the static build" >&2
        return 1
    fi
    cp "$stage/conv_${version}_$(dpkg --print-architecture).deb" "$deb_file"
}
