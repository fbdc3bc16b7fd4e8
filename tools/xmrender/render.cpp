/*
 * Loads a module from memory, plays it offline and delivers its order timeline or its mixed
 * frames. Control goes through the song's own hooks: a selection wraps tickFunction and startHook,
 * and a tracking tick watches the rows to find where the song loops. That state lives in variables
 * of this file, shared by all songs, so one scan or render runs at a time. Each run begins offline
 * playback, applies the selection, steps the song, and then takes the hooks off again before
 * playback ends.
 */
#include "render.h"

#include "common/inputfile.h"
#include "music/output.h"
#include "music/sequencer.h"
#include "music/streams.h"
#include "music/xmloader.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace xmrender {
namespace {

// Follows the rows the sequencer starts, to find where orders begin and where the song loops.
struct rowTracker {
    std::int64_t frame = 0; // start frame of the tick about to run
    int lastOrder = -1;
    std::set<int> visited;
    // Each row started, with the pattern-loop state of every channel before it: a row that starts
    // again in the same state repeats the same flow forever (E6x loops that never end).
    std::set<std::vector<std::int32_t>> rowStates;
    timeline* line = nullptr;
    std::int64_t loopFrame = -1;
    int loopOrder = -1;
    endlessLoop endless;
};
// Kept at file level because a tick function receives only the song; startTracking resets it
// before each run.
rowTracker tracker;

// The tick the song ran before a selection was applied, and the channels it keeps silent.
songFunction selectedTick = nullptr;
songFunction selectedStart = nullptr;
int startOrder = 0;
std::bitset<maxChannels> silenced;

// Runs at every start of playback, after the song was reset.
void selectionStart(song* s) {
    // The hook that was there before runs first, so that the chosen order has the last word.
    if (selectedStart) selectedStart(s);
    if (startOrder > 0) {
        s->nextOrder = startOrder;
        s->nextRow = 0;
    }
}

void silenceMuted() {
    // Each channel has two voices, at i and at i + maxChannels. Volume, targets, current levels
    // and ramp steps are all cleared, so neither a held level nor a ramp in progress stays
    // audible.
    for (int i = 0; i < maxChannels; ++i)
        if (silenced[i])
            for (voice* v : {&voices[i], &voices[i + maxChannels]}) {
                v->volume = 0;
                v->targetLeft = v->targetRight = 0;
                v->lastTargetLeft = v->lastTargetRight = 0;
                v->currentLeft = v->currentRight = 0;
                v->rampDeltaLeft = v->rampDeltaRight = 0;
            }
}

void selectionTick(song* s) {
    // The song's tick comes first, because it may set new volumes that the muting then has to
    // clear.
    selectedTick(s);
    silenceMuted();
}

void trackingTick(song* s) {
    // A row start that takes over a pending order (or the very first row) enters an order.
    const bool rowStart = s->tick == 0;
    // Asked before songTick, which may take over the pending order and clear the request.
    bool entering = rowStart && (s->nextOrder >= 0 || tracker.lastOrder < 0);
    std::vector<std::int32_t> state;
    if (rowStart && tracker.loopFrame < 0)
        for (int i = 0; i < s->channelCount && i < maxChannels; ++i) {
            // Taken before the tick as well, since the row's own effects may change the loop
            // counters.
            state.push_back(channels[i].loopRow);
            state.push_back(channels[i].loopCount);
        }
    songTick(s);
    silenceMuted();
    if (entering) {
        // After the tick, s->order is the order just entered. Meeting it a second time marks the
        // loop at the first frame of this tick; later returns leave that mark alone.
        if (tracker.visited.count(s->order) != 0) {
            if (tracker.loopFrame < 0) {
                tracker.loopFrame = tracker.frame;
                tracker.loopOrder = s->order;
            }
        } else {
            tracker.visited.insert(s->order);
            if (tracker.line)
                tracker.line->orders.push_back({s->order, s->orderTable[s->order & 0xFF], tracker.frame});
        }
        tracker.lastOrder = s->order;
    }
    if (rowStart && tracker.loopFrame < 0) {
        // Order and row complete the key. Row 8 played again with a different loop count is a new
        // state; with the same counts in every channel, insert finds it present and the loop is
        // endless. A return to an earlier order has set loopFrame by now and takes precedence.
        state.push_back(s->order);
        state.push_back(s->row);
        if (!tracker.rowStates.insert(std::move(state)).second) {
            tracker.loopFrame = tracker.frame;
            tracker.endless = {true, s->order, s->row};
        }
    }
    // Advanced last, so the frames noted above are those at which the tick starts.
    tracker.frame += s->samplesPerTick;
}

void startTracking(timeline* line) {
    tracker = rowTracker{};
    tracker.line = line;
}

} // namespace

bool parseChannelList(const std::string& text, int channels, std::bitset<maxChannels>& set,
                      std::string& error) {
    // For "1,3-5" the set gets indices 0, 2, 3 and 4. An empty text or a trailing comma ends at a
    // missing number and is refused.
    set.reset();
    std::size_t at = 0;
    auto number = [&](int& value) {
        std::size_t start = at;
        value = 0;
        // Four digits at most keep the value far from overflow; a fifth digit is then neither '-'
        // nor ',' and makes the list invalid.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 4)
            value = value * 10 + (text[at++] - '0');
        return at > start;
    };
    while (at <= text.size()) {
        int first = 0, last = 0;
        if (!number(first)) break;
        last = first;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!number(last)) break;
        }
        if (last < first) {
            error = "a range of channels runs upwards (like 3-5): " + text;
            return false;
        }
        // The caller's channel count must not exceed maxChannels, as it is the only upper bound on
        // the indices set below.
        if (first < 1 || last > channels) {
            error = "channel " + std::to_string(first < 1 ? first : last) +
                    " is not among the song's channels 1-" + std::to_string(channels);
            return false;
        }
        for (int c = first; c <= last; ++c)
            set[static_cast<std::size_t>(c - 1)] = true;
        if (at == text.size()) return true;
        if (text[at] != ',') break;
        ++at;
    }
    error = "not a channel list (like 1,3-5): " + text;
    return false;
}

void applySelection(song* s, const selection& choice) {
    silenced = choice.muted;
    startOrder = choice.fromOrder;
    if (choice.fromOrder > 0) {
        // Set directly for a song already reset, while the hook covers a start that resets the
        // song later.
        s->nextOrder = choice.fromOrder;
        s->nextRow = 0;
        // Without this test a second call would save selectionStart as its own predecessor and
        // recurse without end.
        if (s->startHook != selectionStart) {
            selectedStart = s->startHook;
            s->startHook = selectionStart;
        }
    }
    // trackingTick mutes by itself and needs no wrapper; wrapping selectionTick again would make
    // it call itself.
    if (choice.muted.any() && s->tickFunction != selectionTick && s->tickFunction != trackingTick) {
        selectedTick = s->tickFunction;
        s->tickFunction = selectionTick;
    }
}

void setMutedChannels(song* s, const std::bitset<maxChannels>& muted) {
    // The wrapper stays in place when the set becomes empty and then silences nothing.
    silenced = muted;
    if (muted.any() && s->tickFunction != selectionTick && s->tickFunction != trackingTick) {
        selectedTick = s->tickFunction;
        s->tickFunction = selectionTick;
    }
}

void endSelection(song* s) {
    // Each hook is put back only where the selection's own is still installed, so a call without a
    // selection changes neither.
    if (s->tickFunction == selectionTick) s->tickFunction = selectedTick;
    if (s->startHook == selectionStart) s->startHook = selectedStart;
    silenced.reset();
    startOrder = 0;
}

namespace {
// Whether the loader asked for bytes past the end of the module (it reads them as zeros).
bool readPastTheEnd = false;
std::int32_t checkedRead(void* destination, std::int32_t count, void* handle) {
    const std::int32_t n = memRead(destination, count, handle);
    // The loader still gets the short count; the flag only remembers that it happened.
    if (n < count) readPastTheEnd = true;
    return n;
}
} // namespace

song* loadModule(const std::vector<std::uint8_t>& bytes, std::string& error, bool* truncated) {
    setMemorySource(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    setStreamCallbacks(memOpen, memClose, checkedRead, memSeek, memTell);
    readPastTheEnd = false;
    song* s = loadSong(nullptr, nullptr);
    if (!s) error = lastLoadError();
    // Reported only for a song that loaded; a failed load leaves it false and gives its reason in
    // error.
    if (truncated) *truncated = s && readPastTheEnd;
    return s;
}

song* loadModuleFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                     std::string* warning) {
    if (!toolcli::readInput(path, bytes, toolcli::moduleLimit, error)) {
        error = "cannot be read: " + error;
        return nullptr;
    }
    bool truncated = false;
    song* s = loadModule(bytes, error, &truncated);
    if (warning) warning->clear();
    if (!s) return nullptr;
    const std::string cut = "the module is cut short (" + std::to_string(bytes.size()) + " bytes)";
    // Nothing can be played without orders, so the song is freed here and the caller gets null.
    if (s->songLength == 0) {
        error = truncated ? cut + " before its order list" : "the module has no orders to play";
        freeSong(s);
        return nullptr;
    }
    if (truncated && warning) *warning = cut + "; what is missing plays as silence";
    return s;
}

timeline scanSong(song* s, std::int64_t maxFrames, const selection& choice) {
    timeline line;
    if (!beginOfflinePlayback(s, choice.rate)) return line;
    startTracking(&line);
    // Only the start order is passed on: muting does not affect timing, and the rate was already
    // given to beginOfflinePlayback.
    selection timing;
    timing.fromOrder = choice.fromOrder;
    applySelection(s, timing);
    // The tick is called directly, so time advances by samplesPerTick without any mixing.
    while (tracker.frame < maxFrames && tracker.loopFrame < 0)
        trackingTick(s);
    line.loopFrame = tracker.loopFrame;
    line.endless = tracker.endless;
    line.loopOrder = tracker.loopOrder;
    endSelection(s);
    endOfflinePlayback();
    return line;
}

std::int64_t renderSong(song* s, std::int64_t frames,
                        const std::function<bool(const std::int16_t*, int)>& sink,
                        const std::function<void(std::int64_t, std::int64_t)>& progress,
                        const selection& choice, endlessLoop* endless) {
    return renderSongWithFloats(
        s, frames, [&](const std::int16_t* samples, const float*, int count) { return sink(samples, count); },
        progress, choice, endless);
}

std::int64_t renderSongWithFloats(song* s, std::int64_t frames,
                                  const std::function<bool(const std::int16_t*, const float*, int)>& sink,
                                  const std::function<void(std::int64_t, std::int64_t)>& progress,
                                  const selection& choice, endlessLoop* endless) {
    if (!beginOfflinePlayback(s, choice.rate)) return -1;
    bool untilLoop = frames < 0;
    // Positions in frames from where playing begins; the output is [skip, total).
    const std::int64_t skip = choice.startFrame;
    // Until the loop is found, ten minutes is the limit, counted from where playing begins and so
    // including the skipped part.
    std::int64_t total = untilLoop ? tenMinutesAt(choice.rate) : skip + frames;
    startTracking(nullptr);
    songFunction original = s->tickFunction;
    // Installed before applySelection, which recognises it and does not put selectionTick around
    // it.
    if (untilLoop) s->tickFunction = trackingTick;
    applySelection(s, choice);
    std::int64_t at = 0;
    bool aborted = false;
    while (at < total) {
        const std::int16_t* block = mixNextBlock();
        std::int64_t end = at + blockFrameCount();
        // The mixer may have run ticks past the loop while filling this block. With a block of
        // frames 1000 to 1512 and a loop at 1200, total drops to 1200 and 200 frames are kept.
        if (untilLoop && tracker.loopFrame >= 0 && tracker.loopFrame < end) total = tracker.loopFrame;
        if (end > total) end = total;
        // The block that straddles the start is cut at its front: with at 1000, skip 1200 and end
        // 1512, the sink gets 312 frames from value 400 on, two values per frame.
        const std::int64_t from = std::max(at, skip);
        if (end > from && !sink(block + 2 * (from - at), mixedFloatBlock() + 2 * (from - at),
                                static_cast<int>(end - from))) {
            aborted = true;
            break;
        }
        at = end;
        if (progress && at > skip) progress(at - skip, total - skip);
    }
    // Zero when the song ended before the start frame was reached.
    const std::int64_t done = std::max<std::int64_t>(0, at - skip);
    endSelection(s);
    // endSelection does not know trackingTick, so the saved function is put back here.
    s->tickFunction = original;
    endOfflinePlayback();
    // Reported only when the render stopped at the loop itself, not at the ten-minute limit or a
    // given length.
    if (endless) *endless = untilLoop && at == tracker.loopFrame ? tracker.endless : endlessLoop{};
    return aborted ? -1 : done;
}

std::vector<std::int16_t> renderToMemory(song* s, std::int64_t frames, const selection& choice) {
    std::vector<std::int16_t> out;
    if (frames > 0) out.reserve(static_cast<std::size_t>(frames) * 2);
    renderSong(
        s, frames,
        [&](const std::int16_t* samples, int count) {
            out.insert(out.end(), samples, samples + 2 * count);
            return true;
        },
        {}, choice);
    return out;
}

} // namespace xmrender
