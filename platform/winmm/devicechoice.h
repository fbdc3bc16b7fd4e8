// Which device waveOutOpen gives for WAVE_MAPPER, shared (inside platform/winmm only) by the
// desktop's devices (winmm.cpp, SDL2 audio and the recording device) and the browser's
// (web/winmm.cpp, Web Audio), which each open their own devices.
#pragma once

#include "winmm/winmm.h"

namespace winmm {
// Opens a device of the kind on the format, each build with its own devices (defined beside them).
MMRESULT openDevice(HWAVEOUT* device, deviceKind kind, const WAVEFORMATEX* format);
// Makes WAVE_MAPPER open `kind` from now on; `enable` also undoes disableAudioDevice.
void setMapperDevice(deviceKind kind, bool enable);
} // namespace winmm
