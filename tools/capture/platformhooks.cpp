#include "platformhooks.h"

#include "picture.h"

#include "d3d9/implementation.h"
#include "music/output.h"
#include "show/framework.h"
#include "win/window.h"
#include "winmm/winmm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void useOffscreenDevice() {
    // Hidden windows, no mode switch, no cursor moves: the device renders into its own back buffer
    // of the size the configuration asks for.
    win::setHeadless(true);
    // With no display at all only the off-screen driver can serve: named at once, so that the
    // Wayland client library is not tried first, which prints "error: XDG_RUNTIME_DIR is invalid
    // ..." on every headless run, though nothing failed.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

bool readBackBuffer(device* d, capturedFrame& frame) {
    UINT width = 0, height = 0;
    if (d3d9::readBackBuffer(d->d3dDevice, frame.pixels, width, height) != D3D_OK) return false;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    return true;
}

void useSilentAudio() {
    winmm::disableAudioDevice();
}

void settleMixer() {
    waitForMixer();
}

musicTap::musicTap() {
    winmm::useRecordingSink(&musicTap::receive, this);
}

musicTap::~musicTap() {
    winmm::finishRecording();
}

void musicTap::receive(void* context, const std::uint8_t* bytes, std::size_t size) {
    auto* tap = static_cast<musicTap*>(context);
    std::lock_guard<std::mutex> guard(tap->lock);
    const std::size_t count = size / 2;
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes + 2 * i, 2);
        tap->samples.push_back(s);
    }
    tap->dropSkipped();
}

void musicTap::dropSkipped() {
    if (start >= skip) return;
    const std::size_t drop = std::min(samples.size(), static_cast<std::size_t>(skip - start) * 2);
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
    start += static_cast<std::int64_t>(drop / 2);
}

std::int64_t musicTap::take(std::int64_t first, std::int64_t end, std::vector<std::int16_t>& out) {
    std::lock_guard<std::mutex> guard(lock);
    skip = std::max(skip, first);
    dropSkipped();
    out.clear();
    if (start < skip) return start; // not played as far as `first` yet
    const std::int64_t available = static_cast<std::int64_t>(samples.size() / 2);
    const std::int64_t count = std::clamp<std::int64_t>(end - start, 0, available);
    out.assign(samples.begin(), samples.begin() + 2 * count);
    samples.erase(samples.begin(), samples.begin() + 2 * count);
    start += count;
    return start;
}
