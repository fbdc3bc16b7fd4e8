// The position of a device clocked by the time source. See bufferplayback.h.
#include "winmm/bufferplayback.h"

#include <algorithm>

namespace winmm {
std::uint64_t clockedBytes(const bufferPlayback& p) {
    if (!p.playing) return 0;
    std::int64_t elapsed = kernel::nowNanoseconds() - p.startNs;
    if (elapsed < 0) elapsed = 0;
    const unsigned __int128 frames =
        static_cast<unsigned __int128>(elapsed) * p.format.nSamplesPerSec / 1000000000u;
    std::uint64_t bytes = static_cast<std::uint64_t>(frames) * p.format.nBlockAlign;
    if (!p.looping) bytes = std::min<std::uint64_t>(bytes, p.length);
    return bytes;
}
} // namespace winmm
