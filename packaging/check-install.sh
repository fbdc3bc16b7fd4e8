#!/usr/bin/env bash
# check-install.sh <build dir> <tool>...: installs the build into a temporary prefix and checks what
# a user gets (programs, desktop entry, icons, man pages, documents; every tool answers --help;
# the capture renders a still from the installed program when a display is there), then builds the
# Debian package and checks its fields and contents. Exit status 77 (reported as skipped) when a
# program the check needs is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
tools=("$@")

for need in desktop-file-validate dpkg-shlibdeps dpkg-deb help2man file gzip; do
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
for size in 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon_name.png
    description=$(file -b "$png" 2>/dev/null || true)
    case "$description" in
    "PNG image data, $size x $size, 8-bit/color RGBA"*) ;;
    *) fail "icon ${size}x${size} of '$icon_name': ${description:-missing}" ;;
    esac
done

echo "== documents"
for doc in README.md LICENSE NOTICE LICENSE.DejaVu-fonts; do
    [ -s "$prefix/share/doc/zanthopia/$doc" ] || fail "share/doc/zanthopia/$doc is not installed"
done
grep -q "MIT License" "$prefix/share/doc/zanthopia/LICENSE" 2>/dev/null || fail "LICENSE is not the MIT licence"
if find "$prefix" -iname '*.xm' | grep -q .; then fail "XM test modules were installed"; fi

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
        for lib in libc6 libstdc++6 libsdl2 libepoxy0 libpng16; do
            [[ "$depends" == *"$lib"* ]] || fail "Depends does not name $lib (computed: $depends)"
        done
        dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents.txt"
        for path in ./usr/bin/zanthopia ./usr/share/applications/zanthopia.desktop \
            ./usr/share/man/man1/zanthopia.1.gz ./usr/share/doc/zanthopia/LICENSE \
            ./usr/share/icons/hicolor/48x48/apps/zanthopia.png; do
            grep -qx "$path" "$work/contents.txt" || fail "the package does not hold $path"
        done
        for tool in "${tools[@]}"; do
            grep -qx "./usr/bin/$tool" "$work/contents.txt" || fail "the package does not hold ./usr/bin/$tool"
        done
        if grep -qi '\.xm$' "$work/contents.txt"; then fail "the package holds XM test modules"; fi
    fi
else
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "install and package: all checks passed"
