// xmrender's work, as a library for the tool, the tests and the benchmarks: a module file loaded
// through the memory stream, its order timeline, and a render to 16-bit stereo frames through the
// replayer's own fillBlock path.
#pragma once

#include "music/songmodel.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xmrender {

constexpr int sampleRate = 44100; // the show's, and the default
constexpr int lowestRate = 8000, highestRate = 192000;
constexpr std::int64_t tenMinutes = 600LL * sampleRate;
constexpr std::int64_t tenMinutesAt(int rate) {
    return 600LL * rate;
}

// A song from module bytes, or null with the loader's reason. Free it with freeSong. `truncated`
// (when given) tells whether the module ends before all it describes (the loader reads what is
// missing as zeros).
song* loadModule(const std::vector<std::uint8_t>& bytes, std::string& error, bool* truncated = nullptr);
// A song from a module file ("-" reads standard input), whose bytes are kept in `bytes`; or null
// with a reason: "cannot be read: ..." (a module over 256 MiB is refused unread), the loader's, or
// a module without orders. A module cut short loads, with a `warning` to show when asked for (else
// it is set empty).
song* loadModuleFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                     std::string* warning = nullptr);

struct orderStart {
    int order;
    int pattern;
    std::int64_t frame; // first frame of the order's first row
};

// A song that never leaves an order again: its flow comes back to a row in the same state (E6x
// pattern loops that never end), so it loops there forever without returning to an earlier order.
struct endlessLoop {
    bool found = false;
    int order = 0, row = 0; // the row it comes back to
};

struct timeline {
    std::vector<orderStart> orders; // in the order they are first played
    // Frame at which the song first returns to an order it has already played, or to a row in the
    // same state (then `endless` says where), or -1 when neither happens within the scanned length.
    std::int64_t loopFrame = -1;
    int loopOrder = -1; // the order it returns to (when not endless)
    endlessLoop endless;
};

// Which part of the song is heard, and how: the order it starts at, the channels kept silent, and
// the rate it is mixed at (the replayer's formulas take the rate: no resampling).
struct selection {
    int fromOrder = 0;
    std::bitset<maxChannels> muted;
    int rate = sampleRate;
    // Frames played silently before the render begins (so notes held across the start sound).
    std::int64_t startFrame = 0;
};

// Runs the sequencer alone (no mixing) over up to maxFrames frames, from the selection's order
// (muted channels change no timing). It changes the song's state (E5x finetunes persist): scan a
// separately loaded copy of the song when it is also rendered.
timeline scanSong(song* s, std::int64_t maxFrames, const selection& choice = {});

// Parses a channel list such as "1,3-5" (channels counted from 1, up to `channels`) into a set
// of channel indices from 0; false with a reason.
bool parseChannelList(const std::string& text, int channels, std::bitset<maxChannels>& set,
                      std::string& error);

// Puts `choice` into effect on a song that is about to play (after beginOfflinePlayback or
// before playSong): it starts at the chosen order and the muted channels are silent. Undone by
// endSelection.
void applySelection(song* s, const selection& choice);
void endSelection(song* s);
// Changes the silent channels of a song that plays with a selection in effect (from the next tick).
void setMutedChannels(song* s, const std::bitset<maxChannels>& muted);

// Renders `frames` frames after the selection's start frame (or, with frames < 0, until the song
// first returns to an order it has played or loops forever within one, at most ten minutes),
// frames at the selection's rate; `endless`, when given, says which end it was. `sink` receives
// interleaved 16-bit stereo frames in chunks and returns false to abort; `progress` (optional)
// gets frames done and the total. Returns the number of frames rendered (0 when the song ends
// before the start), or -1 when the sink aborted.
std::int64_t renderSong(song* s, std::int64_t frames,
                        const std::function<bool(const std::int16_t* samples, int frameCount)>& sink,
                        const std::function<void(std::int64_t done, std::int64_t total)>& progress = {},
                        const selection& choice = {}, endlessLoop* endless = nullptr);
// The same, the sink also getting the mixer's float stage of each chunk (16-bit scale, not clipped).
std::int64_t renderSongWithFloats(
    song* s, std::int64_t frames,
    const std::function<bool(const std::int16_t* samples, const float* mixed, int frameCount)>& sink,
    const std::function<void(std::int64_t done, std::int64_t total)>& progress = {},
    const selection& choice = {}, endlessLoop* endless = nullptr);

// A render into memory, for tests and benchmarks.
std::vector<std::int16_t> renderToMemory(song* s, std::int64_t frames, const selection& choice = {});

} // namespace xmrender
