# Sourced by ./run and ./test after setup.sh: what the Windows build needs and how it is built.

# Debian's mingw-w64 (the compilers of both thread models, the headers and the import libraries).
zt_windows_packages=(mingw-w64)
# Only for the Windows tests: Wine runs the executable on Xvfb, xdotool types into it, ffmpeg
# takes the screenshots, PulseAudio's null sink is the sound device; the script is Python's.
zt_windows_test_packages=(wine wine64 xvfb xauth xdotool ffmpeg pulseaudio python3)

# zt_build_windows <native build dir> <windows build dir>
# The module and the shader programs come from the native build's tools; writes
# <windows build dir>/zanthopia.exe and the zip beside it.
zt_build_windows() {
    local native=$1 windows=$2
    zt_build "$native" -DCMAKE_BUILD_TYPE=Release -- show_module_file scene_vertex_tokens scene_pixel_tokens
    if [ ! -f "$windows/build.ninja" ]; then
        cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
            -DZANTHOPIA_HOST_BUILD="$PWD/$native"
    fi
    cmake --build "$windows" -j "$(zt_jobs)" --target zanthopia windows_zip
}
