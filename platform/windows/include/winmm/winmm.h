// waveOut on Windows: WINMM's own device, and beside it our null device for machines without one.
//
// The null device plays nothing; its position follows the performance counter at the format's
// byte rate from the moment its buffer is written, so the show keeps its schedule in silence.
// Its handles are not WINMM's, so the waveOut calls the music makes go through winmm::, which
// serves the null device itself and hands every other handle to WINMM unchanged.
#pragma once

#include "windows/system.h"

#include <mmsystem.h>

namespace winmm {
// The null device, opened directly: what the music falls back to when WAVE_MAPPER fails.
MMRESULT openNullDevice(HWAVEOUT* device, const WAVEFORMATEX* format);
bool isNullDevice(HWAVEOUT device);

MMRESULT prepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT unprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT write(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT getPosition(HWAVEOUT device, MMTIME* time, UINT timeSize);
MMRESULT reset(HWAVEOUT device);
MMRESULT close(HWAVEOUT device);
} // namespace winmm

// Outside platform/windows the calls on an open device reach both devices through winmm::.
#ifndef ZT_WINMM_IMPLEMENTATION
#define waveOutPrepareHeader winmm::prepareHeader
#define waveOutUnprepareHeader winmm::unprepareHeader
#define waveOutWrite winmm::write
#define waveOutGetPosition winmm::getPosition
#define waveOutReset winmm::reset
#define waveOutClose winmm::close
#endif
