# Sourced by ./run and ./test after setup.sh: what the browser build needs and how it is built.

# Debian's emscripten works offline (no ports); node and npm are on the machine already and are
# not installed from Debian, where they would conflict with the ones there.
zt_web_packages=(emscripten libstb-dev python3)
# Only for the browser tests and benchmark: the browser they drive (playwright-core comes from
# npm), and the EGL driver the benchmark also runs WebGL on.
zt_web_test_packages=(chromium libegl1 libegl-mesa0)

# zt_build_web <native build dir> <web build dir>
# The module and the shader programs come from the native build's tools; the site is written to
# <web build dir>/site (index.html, zanthopia.js, zanthopia.wasm).
zt_build_web() {
    local native=$1 web=$2
    zt_build "$native" -DCMAKE_BUILD_TYPE=Release -- show_module_file scene_vertex_tokens scene_pixel_tokens
    # Debian's emscripten finds its Node modules (acorn) only through NODE_PATH.
    export NODE_PATH="/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}"
    if [ ! -f "$web/build.ninja" ]; then
        emcmake cmake -S . -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTHOPIA_HOST_BUILD="$PWD/$native"
    fi
    cmake --build "$web" -j "$(zt_jobs)"
}
