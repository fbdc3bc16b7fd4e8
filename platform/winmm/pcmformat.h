// What every waveOut device of ours takes: 16-bit PCM, mono or stereo, 1,000 to 384,000 Hz.
#pragma once

#include "winmm/winmm.h"

namespace winmm {
bool validPcmFormat(const WAVEFORMATEX* f);
} // namespace winmm
