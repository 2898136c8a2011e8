# Sourced by tools/package: the Windows download, one folder that the user unpacks
# wherever they want it. Needs tools/common.sh sourced first, and the Windows build.

# A component's licence file in the folder being packed: its upstream licence texts,
# then Debian's record of its copyright where the source has one; CR LF, for Notepad.
windows_licence() {
    local name="$1" tree="$2"
    shift 2
    {
        local file
        for file in "$@" debian/copyright; do
            [ -f "$tree/$file" ] || continue
            printf '==== %s: %s ====\n\n' "$name" "$file"
            cat "$tree/$file"
            printf '\n'
        done
    } | sed 's/$/\r/' >"$win/licenses/$name.txt"
}

# Gathers conv.exe, opusenc.exe, the default conv.json, README.txt, conv's licence and
# the licence of every component in them in the empty folder WIN and packs them into ZIP_FILE,
# an absolute path.
package_zip() {
    local win="$1" zip_file="$2"
    mkdir -p "$win/licenses"
    cp build/windows/conv.exe "$WINDOWS_DEPS/prefix/bin/opusenc.exe" "$win/"
    # The defaults with CR LF, as conv.exe writes them: there to be edited where
    # conv.exe may not write (C:\Program Files).
    default_settings build/conv "$win.defaults" || return 1
    sed 's/$/\r/' "$win.defaults/conv.json" >"$win/conv.json"
    sed 's/$/\r/' tools/windows-README.txt >"$win/README.txt"

    sed 's/$/\r/' LICENSE >"$win/licenses/conv.txt"
    windows_licence opus-tools "$(unpacked_source "$WINDOWS_DEPS" opus-tools)" COPYING
    windows_licence libopus "$(unpacked_source "$WINDOWS_DEPS" opus)" COPYING
    windows_licence libopusenc "$(unpacked_source "$WINDOWS_DEPS" libopusenc)" COPYING
    windows_licence libogg "$(unpacked_source "$WINDOWS_DEPS" libogg)" COPYING
    windows_licence opusfile "$(unpacked_source "$WINDOWS_DEPS" opusfile)" COPYING
    windows_licence flac "$(unpacked_source "$WINDOWS_DEPS" flac)" COPYING.Xiph
    windows_licence jsoncpp "$(jsoncpp_source "$WINDOWS_DEPS")" LICENSE
    # The C runtime start-up, libmingwex and winpthreads come from mingw-w64; libstdc++
    # and libgcc from GCC, under its runtime library exception.
    windows_licence mingw-w64-runtime /usr/share/doc/mingw-w64-x86-64-dev copyright
    windows_licence libstdc++-libgcc /usr/share/doc/gcc-mingw-w64-base copyright

    # The same bytes from any build: every entry dated SOURCE_DATE_EPOCH (a zip keeps
    # local time, so in UTC), with modes that no umask decides, in a fixed order.
    find "$win" -type d -exec chmod 0755 {} + && find "$win" -type f -exec chmod 0644 {} +
    chmod 0755 "$win/conv.exe" "$win/opusenc.exe"
    find "$win" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$zip_file"
    (cd "$win" && { printf '%s\n' conv.exe opusenc.exe conv.json README.txt licenses/ \
        && find licenses -type f | LC_ALL=C sort; } | TZ=UTC LC_ALL=C zip -q -X -9 -@ "$zip_file")
}
