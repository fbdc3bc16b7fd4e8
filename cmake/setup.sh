# Sourced by ./run and ./test: installs the Debian packages the build needs (only the missing
# ones, and says which), then offers zt_build <dir> <cmake options...>.

# What building and running the show and its tools needs (./run).
zt_packages=(
    build-essential cmake pkg-config ninja-build
    libsdl2-dev libepoxy-dev libimgui-dev libfreetype-dev libpng-dev libstb-dev libcli11-dev
    libgl1-mesa-dri libsndfile1-dev
)
# What the tests, benchmarks and the install and package checks need on top (./test).
zt_test_packages=(
    clang googletest libgtest-dev libgmock-dev libbenchmark-dev
    libopenmpt-dev libxmp-dev xmp
    xvfb xauth
    ffmpeg
    desktop-file-utils help2man dpkg-dev file
)

zt_install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

zt_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    echo "${ZT_JOBS:-$n}" # ZT_JOBS=N limits the build and test jobs on a shared machine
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
