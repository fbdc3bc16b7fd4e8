#include "render.h"

#include "music/output.h"
#include "music/sequencer.h"
#include "music/streams.h"
#include "music/xmloader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace xmrender {
namespace {

// Follows the rows the sequencer starts, to find where orders begin and where the song loops.
struct rowTracker {
    std::int64_t frame = 0; // start frame of the tick about to run
    int lastOrder = -1;
    std::set<int> visited;
    timeline* line = nullptr;
    std::int64_t loopFrame = -1;
};
rowTracker tracker;

void trackingTick(song* s) {
    // A row start that takes over a pending order (or the very first row) enters an order.
    bool entering = s->tick == 0 && (s->nextOrder >= 0 || tracker.lastOrder < 0);
    songTick(s);
    if (entering) {
        if (tracker.visited.count(s->order) != 0) {
            if (tracker.loopFrame < 0) tracker.loopFrame = tracker.frame;
        } else {
            tracker.visited.insert(s->order);
            if (tracker.line)
                tracker.line->orders.push_back({s->order, s->orderTable[s->order & 0xFF], tracker.frame});
        }
        tracker.lastOrder = s->order;
    }
    tracker.frame += s->samplesPerTick;
}

void startTracking(timeline* line) {
    tracker = rowTracker{};
    tracker.line = line;
}

} // namespace

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[65536];
    int readError = 0;
    for (;;) {
        errno = 0;
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n < sizeof buffer && std::ferror(f)) readError = errno;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < sizeof buffer) break;
        if (bytes.size() > 0x7FFFFFFF - sizeof buffer) {
            std::fclose(f);
            error = "too large for a module";
            return false;
        }
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot be read: ") + std::strerror(readError ? readError : EIO);
        return false;
    }
    return true;
}

song* loadModule(const std::vector<std::uint8_t>& bytes, std::string& error) {
    setMemorySource(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    setStreamCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    song* s = loadSong(nullptr, nullptr);
    if (!s) error = lastLoadError();
    return s;
}

timeline scanSong(song* s, std::int64_t maxFrames) {
    timeline line;
    if (!beginOfflinePlayback(s, sampleRate)) return line;
    startTracking(&line);
    while (tracker.frame < maxFrames && tracker.loopFrame < 0)
        trackingTick(s);
    line.loopFrame = tracker.loopFrame;
    endOfflinePlayback();
    return line;
}

std::int64_t renderSong(song* s, std::int64_t frames,
                        const std::function<bool(const std::int16_t*, int)>& sink,
                        const std::function<void(std::int64_t, std::int64_t)>& progress) {
    if (!beginOfflinePlayback(s, sampleRate)) return -1;
    bool untilLoop = frames < 0;
    std::int64_t total = untilLoop ? tenMinutes : frames;
    startTracking(nullptr);
    songFunction original = s->tickFunction;
    if (untilLoop) s->tickFunction = trackingTick;
    std::int64_t done = 0;
    bool aborted = false;
    while (done < total) {
        const std::int16_t* block = mixNextBlock();
        std::int64_t end = done + blockFrameCount();
        if (untilLoop && tracker.loopFrame >= 0 && tracker.loopFrame < end) total = tracker.loopFrame;
        if (end > total) end = total;
        if (end > done && !sink(block, static_cast<int>(end - done))) {
            aborted = true;
            break;
        }
        done = end;
        if (progress) progress(done, total);
    }
    s->tickFunction = original;
    endOfflinePlayback();
    return aborted ? -1 : done;
}

std::vector<std::int16_t> renderToMemory(song* s, std::int64_t frames) {
    std::vector<std::int16_t> out;
    if (frames > 0) out.reserve(static_cast<std::size_t>(frames) * 2);
    renderSong(s, frames, [&](const std::int16_t* samples, int count) {
        out.insert(out.end(), samples, samples + 2 * count);
        return true;
    });
    return out;
}

} // namespace xmrender
