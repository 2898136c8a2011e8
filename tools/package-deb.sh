# Sourced by tools/package: the Debian package, with the static Linux program, the
# system's opusenc beside it and its settings in /etc/conv. Needs tools/common.sh
# sourced first, and both builds: the copyright file quotes the sources that the
# Windows build unpacked.

# The copyright paragraph of one statically linked library, with the licence text
# from its Debian source package (unpacked for the Windows build or for jsoncpp's).
licence_paragraph() {
    local files="$1" holders="$2" licence="$3" text="$4"
    printf '\nFiles: %s\nCopyright: %s\nLicense: %s\n' "$files" "$holders" "$licence"
    sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$text"
}

# The package's copyright file: conv's own terms, then those of each library linked
# into the program.
deb_copyright() {
    cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: conv
Comment: /usr/lib/conv/conv is linked statically. Besides conv's own code it holds
 the libraries named below, each built from the Debian source package named in
 the package's Built-Using field.

Files: *
Copyright: the authors of conv
License: undeclared
 The authors of conv have not yet declared the terms under which it is
 distributed.
EOF
    licence_paragraph libjsoncpp.a "2007-2010 Baptiste Lepilleur and The JsonCpp Authors" "Expat or public-domain" \
        "$(jsoncpp_source "$LINUX_DEPS")/LICENSE"
    licence_paragraph libopusfile.a "1994-2013 Xiph.Org Foundation and contributors" BSD-3-clause \
        "$(unpacked_source "$WINDOWS_DEPS" opusfile)/COPYING"
    licence_paragraph libopus.a "2001-2011 Xiph.Org, Skype Limited, Octasic, Jean-Marc Valin, Timothy B. Terriberry, CSIRO, Gregory Maxwell, Mark Borgerding, Erik de Castro Lopo" \
        BSD-3-clause-opus "$(unpacked_source "$WINDOWS_DEPS" opus)/COPYING"
    licence_paragraph libogg.a "2002 Xiph.org Foundation" BSD-3-clause-ogg "$(unpacked_source "$WINDOWS_DEPS" libogg)/COPYING"
    licence_paragraph libFLAC.a "2000-2009 Josh Coalson, 2011-2022 Xiph.Org Foundation" BSD-3-clause-flac \
        "$(unpacked_source "$WINDOWS_DEPS" flac)/COPYING.Xiph"
    cat <<EOF

Files: libc.a libm.a
Copyright: 1991-2023 Free Software Foundation, Inc.
License: LGPL-2.1+
 On Debian systems, the complete text of the GNU Lesser General Public License
 version 2.1 can be found in /usr/share/common-licenses/LGPL-2.1.

Files: libstdc++.a libgcc.a libgcc_eh.a
Copyright: 1986-2022 Free Software Foundation, Inc.
License: GPL-3+ with GCC-Runtime-Library-exception-3.1
 On Debian systems, the complete text of the GNU General Public License version
 3 can be found in /usr/share/common-licenses/GPL-3, and the GCC Runtime Library
 Exception 3.1 in the copyright file of the gcc-12-base package.
EOF
}

# Builds DEB_FILE, conv VERSION's package, staged in the empty folder STAGE.
package_deb() {
    local stage="$1" deb_file="$2" version="$3"
    local defaults="$stage/defaults"
    mkdir -p "$defaults"
    default_settings "$defaults" || return 1

    local deb="$stage/root"
    local lib="$deb/usr/lib/conv"
    local doc="$deb/usr/share/doc/conv"
    install -d -m 0755 "$lib" "$deb/usr/bin" "$deb/etc/conv" "$deb/var/log/conv" "$doc" \
        "$deb/usr/share/man/man1" "$deb/DEBIAN"
    install -m 0755 build/conv "$lib/conv"
    strip --remove-section=.comment --remove-section=.note "$lib/conv"
    # Links inside /usr are relative, links from /usr into /etc absolute.
    ln -s ../../bin/opusenc "$lib/opusenc"
    ln -s ../lib/conv/conv "$deb/usr/bin/conv"
    ln -s /etc/conv/conv.json "$lib/conv.json"
    # The log, when the settings ask for one, where logs go.
    ln -s /var/log/conv/conv.log "$lib/conv.log"
    install -m 0644 "$defaults/conv.json" "$deb/etc/conv/conv.json"
    gzip -9n <tools/conv.1 >"$deb/usr/share/man/man1/conv.1.gz"
    chmod 0644 "$deb/usr/share/man/man1/conv.1.gz"
    install -d -m 0755 "$deb/usr/share/lintian/overrides"
    cat >"$deb/usr/share/lintian/overrides/conv" <<'EOF'
# Linked statically on purpose: it starts in half the time of a dynamically linked
# conv (the libraries are named in Built-Using).
conv: statically-linked-binary [usr/lib/conv/conv]
# conv finds opusenc and conv.json beside its own file, so all three share a folder.
conv: executable-in-usr-lib [usr/lib/conv/conv]
EOF
    chmod 0644 "$deb/usr/share/lintian/overrides/conv"

    local maintainer
    maintainer="$(git log -1 --format='%an <%ae>')"
    cat >"$stage/changelog" <<EOF
conv ($version) unstable; urgency=medium

  * Release $version.

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
    gzip -9n <"$stage/changelog" >"$doc/changelog.gz"
    deb_copyright >"$doc/copyright"

    local built_using
    built_using="$(for package in libjsoncpp-dev libopusfile-dev libopus-dev libogg-dev libflac-dev libc6-dev libstdc++-12-dev; do
            dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
        done | sort -u | paste -sd, | sed 's/,/, /g')"
    echo /etc/conv/conv.json >"$deb/DEBIAN/conffiles"
    # The logs conv wrote are no package file: purging takes them as it takes the settings.
    printf '#!/bin/sh\nset -e\nif [ "$1" = purge ]; then\n    rm -rf /var/log/conv\nfi\n' \
        >"$deb/DEBIAN/postrm"
    (cd "$deb" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
    cat >"$deb/DEBIAN/control" <<EOF
Package: conv
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -k -s --apparent-size --exclude=DEBIAN "$deb" | cut -f1)
Depends: opus-tools
Built-Using: $built_using
Section: sound
Priority: optional
Description: converts a recording to Opus and removes the source once safe
 conv turns one audio file (WAV, AIFF, FLAC) into an Opus file with opusenc,
 then deletes the source, but only once the Opus file is proven a whole
 conversion of it and is safely on disk. It is made for unattended use, such
 as a recorder's after-recording command or a sweep over a folder of
 recordings, many at once.
 .
 The encoder's options are read from /etc/conv/conv.json; with logging on,
 root's runs append to /var/log/conv/conv.log.
EOF
    chmod 0644 "$deb/DEBIAN/"*
    chmod 0755 "$deb/DEBIAN/postrm"
    find "$deb" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    dpkg-deb --root-owner-group -Zxz --build "$deb" "$deb_file" >/dev/null
}
