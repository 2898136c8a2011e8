# Sourced by tools/package and tools/test-package: the Debian source package and the
# .deb built from it, by dpkg-buildpackage alone from debian/, as a Debian builder
# would. Needs tools/common.sh sourced first.

# Copies the tree as it stands, the files git tracks or would (edits included), into
# the folder TREE: what the source package is made of.
copy_tree() {
    local tree="$1" file
    mkdir -p "$tree"
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
        [ -e "$file" ] && printf '%s\0' "$file"
    done | tar --null -T - -cf - | tar -xf - -C "$tree"
}

# Builds conv VERSION's source package and .deb from a copy of the source tree in the
# empty folder STAGE (dpkg-buildpackage writes its results beside the tree it builds),
# and copies them into the folder DIST: the .deb, the .dsc with its tarball, the
# .changes and the .buildinfo.
package_deb() {
    local stage="$1" dist="$2" version="$3"
    local changelog_version
    changelog_version="$(dpkg-parsechangelog -S Version)" || return 1
    if [ "$changelog_version" != "$version" ]; then
        echo "debian/changelog is at $changelog_version, CMakeLists.txt at $version" >&2
        return 1
    fi
    local tree="$stage/conv-$version"
    copy_tree "$tree" || return 1
    # Dated by its changelog entry, as dpkg-buildpackage does, so that two builds of
    # the same tree give the same bytes.
    (cd "$tree" && env -u SOURCE_DATE_EPOCH dpkg-buildpackage -us -uc -J"$(nproc)") \
        >"$stage/build.log" 2>&1 || { tail -n 40 "$stage/build.log" >&2; return 1; }
    local name="conv_$version" arch
    arch="$(dpkg --print-architecture)"
    cp "$stage/${name}_$arch.deb" "$stage/$name.dsc" "$stage/$name.tar.xz" \
        "$stage/${name}_$arch.changes" "$stage/${name}_$arch.buildinfo" "$dist/"
}
