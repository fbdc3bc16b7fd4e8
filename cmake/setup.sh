# Sourced by ./run and ./test: installs the Debian packages the build needs (only the missing
# ones, and says which), then offers zt_build <dir> <cmake options...>.

# What building and running the show and its tools needs (./run).
zt_packages=(
    build-essential cmake pkg-config ninja-build
    libsdl2-dev libepoxy-dev libimgui-dev libfreetype-dev libpng-dev libstb-dev libcli11-dev
    libgl1-mesa-dri libsndfile1-dev
    fonttools
)
# What the tests, benchmarks and the install and package checks need on top (./test).
zt_test_packages=(
    clang googletest libgtest-dev libgmock-dev libbenchmark-dev
    libopenmpt-dev libxmp-dev xmp
    xvfb xauth
    ffmpeg
    parallel
    desktop-file-utils help2man dpkg-dev file lintian appstream
)

# Installs the missing packages among "$@". On a terminal apt shows what it will install and how
# much, and asks; elsewhere (CI) or with ZT_ASSUME_YES=1 it goes ahead. Without root and without
# sudo it prints the command for an administrator and stops.
zt_install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "missing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "not root and no sudo: ask an administrator to run" >&2
            echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    local yes=(-y)
    if [ -t 0 ] && [ -t 1 ] && [ "${ZT_ASSUME_YES:-0}" != 1 ]; then
        yes=() # apt lists the packages and their size, and asks
    fi
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install "${yes[@]}" -q --no-install-recommends "${missing[@]}"
}

# ZT_JOBS=N limits the build and test jobs on a shared machine; checked once, when sourced.
if [ -n "${ZT_JOBS:-}" ] && [[ ! "$ZT_JOBS" =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "ZT_JOBS must be a number of jobs from 1 to 9999, not '$ZT_JOBS'" >&2
    exit 2
fi
zt_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    echo "${ZT_JOBS:-$n}"
}

# zt_build <build dir> [cmake options...] [-- <targets>...]
zt_build() {
    local dir=$1
    shift
    local opts=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift && targets=("$@")
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "${opts[@]}"
    else
        cmake -S . -B "$dir" "${opts[@]}" >/dev/null
    fi
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" -j "$(zt_jobs)" --target "${targets[@]}"
    else
        cmake --build "$dir" -j "$(zt_jobs)"
    fi
}
