#!/usr/bin/env bash
# check-install.sh <build dir> <tool>...: installs the build into a temporary prefix and checks what
# a user gets (programs, desktop entry, AppStream metadata, icons, man pages, documents and the
# licence of every component compiled in; every program answers --help and --version; the capture
# renders a still from the installed program when a display is there), then builds the Debian
# package, checks its fields and contents, installs, reinstalls, removes and purges it in an empty
# dpkg root, runs lintian on it, and builds the binary tarball.
# Exit status 77 (reported as skipped) when a program the check needs is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
tools=("$@")

for need in desktop-file-validate appstreamcli lintian dpkg-shlibdeps dpkg-deb help2man file gzip; do
    if ! command -v "$need" >/dev/null; then
        echo "SKIPPED: $need is not installed (./test installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== cmake --install into $work/prefix"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
prefix=$work/prefix

for program in zanthopia "${tools[@]}"; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
    page=$prefix/share/man/man1/$program.1.gz
    if [ ! -f "$page" ]; then
        fail "share/man/man1/$program.1.gz is not installed"
    elif ! gzip -dc "$page" | grep -q "^\.SH NAME" ||
        ! gzip -dc "$page" | grep -q "^\.TH \"\?${program^^}\"\? \"\?1"; then
        fail "share/man/man1/$program.1.gz is not a man page of $program"
    fi
done

echo "== desktop entry and icons"
desktop=$prefix/share/applications/zanthopia.desktop
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
    grep -qx "Exec=zanthopia" "$desktop" || fail "the desktop entry does not start zanthopia"
else
    fail "share/applications/zanthopia.desktop is not installed"
fi
icon_name=$(sed -n 's/^Icon=//p' "$desktop" 2>/dev/null || true)
for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon_name.png
    description=$(file -b "$png" 2>/dev/null || true)
    case "$description" in
    "PNG image data, $size x $size, 8-bit/color RGBA"*) ;;
    *) fail "icon ${size}x${size} of '$icon_name': ${description:-missing}" ;;
    esac
done
svg=$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg
case "$(file -b "$svg" 2>/dev/null)" in
"SVG Scalable Vector Graphics image"*) ;;
*) fail "the scalable icon $svg is missing or not SVG" ;;
esac

echo "== AppStream metadata"
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
if [ ! -f "${metainfo[0]}" ]; then
    fail "no share/metainfo/*.metainfo.xml is installed"
else
    appstreamcli validate --no-net --pedantic "${metainfo[0]}" || fail "the AppStream metadata does not validate"
    grep -q "<launchable type=\"desktop-id\">zanthopia.desktop</launchable>" "${metainfo[0]}" ||
        fail "the AppStream metadata does not name the desktop entry"
fi

echo "== documents and licences"
docs=$prefix/share/doc/zanthopia
for doc in README.md LICENSE NOTICE LICENSE.DejaVu-fonts copyright changelog.gz; do
    [ -s "$docs/$doc" ] || fail "share/doc/zanthopia/$doc is not installed"
done
# Every component compiled into a program, the site or the Windows zip: its licence text is
# installed, NOTICE names it, and (where the package's programs carry it) so does the copyright.
# component : licence file : in the Debian package's programs
components=(
    "Dear ImGui:Dear-ImGui.txt:yes" "CLI11:CLI11.txt:yes" "stb_truetype:stb_truetype.txt:yes"
    "DejaVu:../LICENSE.DejaVu-fonts:yes"
    "Emscripten:Emscripten.txt:no" "musl:musl.txt:no" "libc++:LLVM-libc++.txt:no"
    "mingw-w64:mingw-w64.txt:no" "winpthreads:winpthreads.txt:no"
)
for entry in "${components[@]}"; do
    IFS=: read -r component file packaged <<<"$entry"
    [ -s "$docs/licences/$file" ] || fail "the licence of $component (licences/$file) is not installed"
    grep -q "$component" "$docs/NOTICE" 2>/dev/null || fail "NOTICE does not name $component"
    if [ "$packaged" = yes ] && ! grep -q "$component" "$docs/copyright" 2>/dev/null; then
        fail "the copyright file does not name $component"
    fi
done
head -1 "$docs/copyright" 2>/dev/null | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "the copyright file is not in the machine-readable format"
gzip -dc "$docs/changelog.gz" 2>/dev/null | head -1 | grep -q "^zanthopia (" || fail "changelog.gz is not a Debian changelog"
grep -q "MIT License" "$prefix/share/doc/zanthopia/LICENSE" 2>/dev/null || fail "LICENSE is not the MIT licence"
if find "$prefix" -iname '*.xm' | grep -q .; then fail "XM test modules were installed"; fi

echo "== the installed show answers --help and --version without opening a window"
for ask in --help --version; do
    if ! (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$prefix/bin/zanthopia" $ask >"$work/ask.txt" 2>&1); then
        fail "zanthopia $ask does not answer: $(head -3 "$work/ask.txt")"
    fi
done

echo "== each installed tool answers --help"
for tool in "${tools[@]}"; do
    if ! (cd "$work" && "$prefix/bin/$tool" --help >"$work/help.txt" 2>&1); then
        fail "$tool --help exits with an error"
    elif ! grep -qi "usage" "$work/help.txt" || ! grep -q "$tool" "$work/help.txt"; then
        fail "$tool --help does not say how to use $tool"
    fi
done

if [[ " ${tools[*]} " == *" zanthopia-capture "* ]] && [ -n "${DISPLAY:-}" ]; then
    echo "== a still from the installed capture"
    if "$prefix/bin/zanthopia-capture" --quiet --size 160x120 --stills 1 --out "$work/still" >"$work/still.log" 2>&1 &&
        [ -n "$(find "$work/still" -name '*.png' -size +1k)" ]; then
        echo "$(find "$work/still" -name '*.png' | wc -l) still(s) written"
    else
        cat "$work/still.log"
        fail "the installed zanthopia-capture wrote no still"
    fi
fi

echo "== cpack -G DEB"
if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    debs=("$work"/package/zanthopia_*_*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        fail "cpack made no zanthopia_<version>_<arch>.deb: $(ls "$work/package")"
    else
        deb=${debs[0]}
        dpkg-deb -I "$deb"
        version=$(dpkg-deb -f "$deb" Version)
        arch=$(dpkg-deb -f "$deb" Architecture)
        [ "$(basename "$deb")" = "zanthopia_${version}_${arch}.deb" ] || fail "package file name $(basename "$deb")"
        [ "$arch" = "$(dpkg --print-architecture)" ] || fail "package architecture $arch"
        depends=$(dpkg-deb -f "$deb" Depends)
        [[ "$(dpkg-deb -f "$deb" Recommends)" == *libegl-mesa0* ]] || fail "Recommends does not name libegl-mesa0"
        for lib in libc6 libstdc++6 libsdl2 libepoxy0 libpng16 libgl1 libegl1; do
            [[ "$depends" == *"$lib"* ]] || fail "Depends does not name $lib (computed: $depends)"
        done
        dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents.txt"
        for path in ./usr/bin/zanthopia ./usr/share/applications/zanthopia.desktop \
            ./usr/share/man/man1/zanthopia.1.gz ./usr/share/doc/zanthopia/LICENSE \
            ./usr/share/icons/hicolor/48x48/apps/zanthopia.png ./usr/share/doc/zanthopia/copyright \
            ./usr/share/doc/zanthopia/changelog.gz ./usr/share/metainfo/org.zanthopia.zanthopia.metainfo.xml; do
            grep -qx "$path" "$work/contents.txt" || fail "the package does not hold $path"
        done
        for tool in "${tools[@]}"; do
            grep -qx "./usr/bin/$tool" "$work/contents.txt" || fail "the package does not hold ./usr/bin/$tool"
        done
        if grep -qi '\.xm$' "$work/contents.txt"; then fail "the package holds XM test modules"; fi
        echo "== install, reinstall, remove and purge in an empty dpkg root"
        root=$work/root
        mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
        touch "$root/var/lib/dpkg/status"
        dpkg_root=(dpkg --root="$root" --log=/dev/null --force-not-root --force-depends)
        if "${dpkg_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 && [ -x "$root/usr/bin/zanthopia" ] &&
            "${dpkg_root[@]}" -i "$deb" >>"$work/dpkg.log" 2>&1 &&
            "${dpkg_root[@]}" -r zanthopia >>"$work/dpkg.log" 2>&1 && [ ! -e "$root/usr/bin/zanthopia" ] &&
            "${dpkg_root[@]}" -P zanthopia >>"$work/dpkg.log" 2>&1; then
            left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -path "$root/var/lib" -not -path "$root/var")
            [ -z "$left" ] || fail "purging the package leaves: $left"
        else
            cat "$work/dpkg.log"
            fail "the package does not install, reinstall, remove and purge cleanly"
        fi

        echo "== lintian -i -E --pedantic"
        if ! lintian -i -E --pedantic --fail-on error,warning,info,pedantic "$deb" >"$work/lintian.txt" 2>&1; then
            cat "$work/lintian.txt"
            fail "lintian reports on the package"
        elif grep -E "^[EWIP]: " "$work/lintian.txt"; then
            fail "lintian reports on the package"
        fi
    fi
else
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
fi

echo "== cpack -G TGZ"
if cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/tgz" >"$work/tgz.log" 2>&1; then
    tgz=("$work"/tgz/zanthopia-*.tar.gz)
    top=$(basename "${tgz[0]}" .tar.gz)
    tar -tzf "${tgz[0]}" >"$work/tgz.txt"
    grep -qx "$top/bin/zanthopia" "$work/tgz.txt" || fail "the binary tarball has no $top/bin/zanthopia"
    if grep -q "^$top/usr/" "$work/tgz.txt"; then fail "the binary tarball puts its files under usr/"; fi
else
    cat "$work/tgz.log"
    fail "cpack -G TGZ failed"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "install and package: all checks passed"
