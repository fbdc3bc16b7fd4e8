/*
 * Connects the capture to the audio and video layers underneath it. Most functions pass a single
 * request on, while musicTap carries state: receive appends the 16-bit samples handed over by the
 * recording sink, and take cuts them into the runs the caller asks for. Both work on one deque
 * under one lock, and start is the sample frame its front belongs to.
 */
#include "platformhooks.h"

#include "picture.h"

#include "d3d9/implementation.h"
#include "music/output.h"
#include "show/framework.h"
#include "win/window.h"
#include "winmm/winmm.h"

#include <cstring>

void useOffscreenDevice() {
    // Hidden windows, no mode switch, no cursor moves: the device renders into its own back buffer
    // of the size the configuration asks for.
    win::setHeadless(true);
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
}

bool musicTap::take(std::int64_t first, std::int64_t count, std::vector<std::int16_t>& out) {
    std::lock_guard<std::mutex> guard(lock);
    // Positions count sample frames of two samples each: with start 0 and first 735, 1470 samples
    // go. If fewer are there, start moves only as far as they reach, so a later call carries on
    // from that point.
    if (first > start) {
        const std::size_t drop = std::min(samples.size(), static_cast<std::size_t>(first - start) * 2);
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
        start += static_cast<std::int64_t>(drop / 2);
    }
    if (first != start || static_cast<std::int64_t>(samples.size()) < 2 * count) return false;
    out.assign(samples.begin(), samples.begin() + 2 * count);
    samples.erase(samples.begin(), samples.begin() + 2 * count);
    start += count;
    return true;
}
