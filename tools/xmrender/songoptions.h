// The options xmrender and xmplay share: how long, from which order, which channels.
#pragma once

#include "render.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace xmrender {

struct songOptions {
    double seconds = -1;
    int fromOrder = 0;
    std::string mute, solo;
    int rate = sampleRate;      // xmrender's --rate
    bool mono = false;          // xmrender's --mono
    int loops = 0;              // xmrender's --loops: passes after the first
    double fade = 0;            // xmrender's --fade, in seconds
    double start = 0, end = -1; // xmrender's --start and --end, in seconds (end -1: not given)
};

// Adds --start and --end (times in the song, as seconds or M:SS.S).
void addTimeOptions(CLI::App& app, songOptions& options);

// Adds --seconds, --from, --mute and --solo; `verb` says what the tool does with the song
// ("render", "play").
void addSongOptions(CLI::App& app, songOptions& options, const std::string& verb);
// Errors that need no song (--mute with --solo); false with the message.
bool checkSongOptions(const songOptions& options, std::string& error);
// The selection and the frame count (-1: until the song loops) for this song; false with a
// message that names the option.
bool resolveSongOptions(const songOptions& options, const song* s, selection& choice, std::int64_t& frames,
                        std::string& error);

} // namespace xmrender
