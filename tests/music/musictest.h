// Test helpers: modules built with xmwriter, loaded through the memory stream.
#pragma once

#include "music/output.h"
#include "music/sequencer.h"
#include "music/streams.h"
#include "music/xmloader.h"
#include "xmwriter.h"

#include <memory>
#include <vector>

namespace musictest {

struct songDeleter {
    void operator()(song* s) const { freeSong(s); }
};
using songPtr = std::unique_ptr<song, songDeleter>;

// Loads module bytes; the bytes must outlive only the call.
inline songPtr load(const std::vector<std::uint8_t>& bytes) {
    setMemorySource(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    setStreamCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    return songPtr(loadSong(nullptr, nullptr));
}
inline songPtr load(const xmw::module& m) {
    return load(xmw::writeXm(m));
}

// A module of `channels` channels with one 64-row pattern and one looped 16-bit sine instrument.
inline xmw::module basicModule(int channels = 2, int rows = 64) {
    xmw::module m;
    m.channels = channels;
    m.speed = 6;
    m.tempo = 125;
    m.orders = {0};
    m.addPattern(rows);
    xmw::sample s = xmw::sineSample(1000, 100);
    s.loop = xmw::loopKind::forward;
    s.loopStart = 0;
    s.loopLength = 1000;
    m.addInstrument(s, "sine");
    return m;
}

// Starts offline playback and runs `ticks` ticks of the sequencer only.
inline void runTicks(song* s, int ticks) {
    for (int i = 0; i < ticks; ++i)
        s->tickFunction(s);
}

} // namespace musictest
