// What every waveOut device of ours records of the buffer it plays (inside platform/winmm only),
// and the position of a device clocked by the time source (the null and the recording devices).
#pragma once

#include "winmm/winmm.h"

#include <cstdint>

namespace winmm {
struct bufferPlayback {
    deviceKind kind = deviceKind::null;
    WAVEFORMATEX format{};
    // The buffer being played; set by waveOutWrite, cleared by waveOutReset.
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    bool looping = false;
    bool playing = false;
    std::int64_t startNs = 0; // time source at waveOutWrite (devices clocked by it)
};

// The bytes played since waveOutWrite by a device clocked by the time source: at the format's
// byte rate, and no further than the buffer's length unless it loops; 0 when it is not playing.
std::uint64_t clockedBytes(const bufferPlayback& playback);
} // namespace winmm
