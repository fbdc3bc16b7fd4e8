// Fuzz entry: a module loaded from memory and played for a few blocks, with a stretch of the
// sequencer alone in between so that later rows and orders are reached too.
#include "music/output.h"
#include "music/streams.h"
#include "music/xmloader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 22)) return 0;
    setMemorySource(data, static_cast<std::int32_t>(size));
    setStreamCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    song* s = loadSong(nullptr, nullptr);
    if (!s) return 0;
    if (beginOfflinePlayback(s, 44100)) {
        for (int k = 0; k < 8; ++k) mixNextBlock();
        for (int t = 0; t < 400; ++t) s->tickFunction(s);
        for (int k = 0; k < 8; ++k) mixNextBlock();
        endOfflinePlayback();
    }
    freeSong(s);
    return 0;
}
