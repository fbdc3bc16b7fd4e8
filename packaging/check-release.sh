#!/usr/bin/env bash
# check-release.sh <build dir>: the release tarball as a packager meets it, and the build being
# reproducible. Makes the tarball of HEAD (release.sh), checks what it holds, unpacks it into a
# folder whose path has a blank, builds it there without .git as <build dir> was configured
# (release, no sanitizers), runs that build's tests (ctest) and checks its --version; then compares
# the programs and the Debian package of both builds byte for byte: two folders, one commit, the
# same bytes. Exit status 77 (reported as skipped) outside a git checkout, and when the checkout
# has uncommitted changes (the tarball is HEAD, so the two builds are not of the same sources).
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
jobs=${ZT_JOBS:-$(nproc)}

if ! git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "SKIPPED: $source_dir is not a git checkout (a release tarball is made from one)"
    exit 77
fi
if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
    echo "SKIPPED: the checkout has uncommitted changes; commit them to compare it with its tarball"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
package_version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

echo "== packaging/release.sh"
tarball=$("$source_dir/packaging/release.sh" "$work/dist")
name=$(basename "$tarball" .tar.gz)
[ "$name" = "zanthopia-$package_version" ] || fail "the tarball is $name, the build's package version $package_version"
tar -tzf "$tarball" >"$work/list.txt"
for path in CMakeLists.txt .release packaging/release.sh LICENSE NOTICE; do
    grep -qx "$name/$path" "$work/list.txt" || fail "the tarball does not hold $path"
done
grep -v "^$name/" "$work/list.txt" && fail "the tarball has files outside $name/"
grep -E "^$name/(\.git/|build/|tests/data/xm/)" "$work/list.txt" | head -3 && fail "the tarball holds .git, a build or the XM modules"
echo "$(wc -l <"$work/list.txt") entries, $(($(stat -c %s "$tarball") / 1024)) KiB"
again=$("$source_dir/packaging/release.sh" "$work/again")
cmp "$tarball" "$again" || fail "two tarballs of the same commit differ"

echo "== the unpacked tarball builds without .git"
mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
tree="$work/unpacked/$name"
cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" \
    -DZANTHOPIA_TESTS=ON -DZANTHOPIA_BENCH=OFF \
    -DZANTHOPIA_DPKG_BUILDFLAGS="$(cache ZANTHOPIA_DPKG_BUILDFLAGS)" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$tree/build" -j "$jobs" >"$work/build.log" || { tail -40 "$work/build.log"; exit 1; }

echo "== its tests"
(cd "$tree/build" && ctest --no-tests=error --output-on-failure -j "$jobs" -E '^release_check$') ||
    fail "the tarball's tests fail"

echo "== its --version"
want=$("$build/zanthopia" --version)
got=$("$tree/build/zanthopia" --version)
echo "$got"
[ "$got" = "$want" ] || fail "the tarball's zanthopia --version says '$got', the checkout's '$want'"
[[ "$got" == *"commit $(git -C "$source_dir" rev-parse --short=12 HEAD) of "* ]] || fail "--version does not name the commit"

echo "== the same bytes from both folders"
for program in $(cd "$build" && ls zanthopia tools/*/zanthopia-* tools/*/xm* tools/*/texview tools/*/shaderasm 2>/dev/null); do
    cmp "$build/$program" "$tree/build/$program" || fail "$program differs between the two builds"
done
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb-checkout" >"$work/cpack1.log" 2>&1 || fail "cpack in $build"
cpack -G DEB --config "$tree/build/CPackConfig.cmake" -B "$work/deb-tarball" >"$work/cpack2.log" 2>&1 || fail "cpack in the tarball"
deb1=("$work"/deb-checkout/*.deb)
deb2=("$work"/deb-tarball/*.deb)
if ! cmp "${deb1[0]}" "${deb2[0]}"; then
    fail "the Debian packages differ"
    mkdir -p "$work/x1" "$work/x2"
    dpkg-deb -R "${deb1[0]}" "$work/x1" && dpkg-deb -R "${deb2[0]}" "$work/x2"
    diff -r "$work/x1" "$work/x2" | head -20 || true
fi

echo "== in a folder whose path has a blank: the programs and their man pages"
mkdir -p "$work/with blank"
tar -xzf "$tarball" -C "$work/with blank"
spaced="$work/with blank/$name"
if cmake -S "$spaced" -B "$spaced/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/spaced.log" 2>&1 &&
    cmake --build "$spaced/build" -j "$jobs" >>"$work/spaced.log" 2>&1; then
    for page in zanthopia xmrender zanthopia-capture; do
        [ -s "$spaced/build/packaging/man/$page.1.gz" ] || fail "no man page of $page in a path with a blank"
    done
else
    tail -20 "$work/spaced.log"
    fail "the tree does not build in a path with a blank"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "release tarball and reproducible build: all checks passed"
