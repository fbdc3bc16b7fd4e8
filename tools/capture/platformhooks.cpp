#include "platformhooks.h"

#include "framewriter.h"

#include "d3d9/implementation.h"
#include "music/output.h"
#include "show/framework.h"
#include "win/window.h"
#include "winmm/winmm.h"

#include <cstring>

void useOffscreenDevice(int, int) {
    // Hidden windows, no mode switch, no cursor moves: the device renders into its own back buffer
    // of the size the configuration asks for.
    win::setHeadless(true);
}

bool readBackBuffer(device* d, capturedFrame& frame) {
    std::vector<std::uint32_t> pixels;
    UINT width = 0, height = 0;
    if (d3d9::readBackBuffer(d->d3dDevice, pixels, width, height) != D3D_OK) return false;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.bgra.resize(pixels.size() * 4);
    std::memcpy(frame.bgra.data(), pixels.data(), frame.bgra.size()); // 0xAARRGGBB words: B, G, R, A bytes
    return true;
}

bool selectRecordingAudio(const std::string& wavPath, std::string& error) {
    const char* reason = nullptr;
    if (winmm::useRecordingDevice(wavPath.c_str(), &reason)) return true;
    error = reason ? reason : "cannot record the music into " + wavPath;
    return false;
}

void useSilentAudio() {
    winmm::disableAudioDevice();
}

void finishRecordingAudio() {
    winmm::finishRecording();
}

void settleMixer() {
    waitForMixer();
}
