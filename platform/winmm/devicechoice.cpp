// waveOutOpen and the choice of the device it opens, the same on the desktop and in the browser.
// See devicechoice.h.
#include "winmm/devicechoice.h"

using winmm::deviceKind;

namespace {
deviceKind mapperKind = deviceKind::sdl;
bool mapperDisabled = false;
} // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR, DWORD flags) {
    if (device) *device = nullptr;
    if (callback != 0 || flags != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (mapperDisabled) return MMSYSERR_NODRIVER;
    return winmm::openDevice(device, mapperKind, format);
}

namespace winmm {

void setMapperDevice(deviceKind kind, bool enable) {
    mapperKind = kind;
    if (enable) mapperDisabled = false;
}

void useDefaultDevice() {
    setMapperDevice(deviceKind::sdl, true);
}

void disableAudioDevice() {
    mapperDisabled = true;
}

MMRESULT openNullDevice(HWAVEOUT* device, const WAVEFORMATEX* format) {
    return openDevice(device, deviceKind::null, format);
}

} // namespace winmm
