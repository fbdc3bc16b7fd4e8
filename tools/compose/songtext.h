// The song notation: a tracker-like text from which the show's module is built.
//
// [SECTION] Song model   what a parsed song holds: header, channels, instruments, pattern cells
// [SECTION] Parsing      parseSong and its error type
//
// The notation (assets/music/zanthopia.song is the full example; `#` at the start of a line or
// after a blank starts a comment):
//
//   module NAME | channels N | rows N | speed N | tempo N | restart N | order P P P ...
//   channel INDEX NAME [pan P]            names a channel; pan 0..255 is applied to every note
//                                         that names an instrument (as effect 8xx, when free)
//   instrument NUMBER NAME VOICE [volume V] [pan P] [envelope T:V,T:V,...] [sustain I]
//              [loop A,B] [fadeout F] [vibrato TYPE,SWEEP,DEPTH,RATE]
//                                         numbers from 1; VOICE is one of the synthesised sounds
//   phrase NAME step S [INSTRUMENT] [L=INSTRUMENT ...]
//       TOKEN TOKEN ...                   indented lines; each token lasts S rows
//   pattern N [from M]
//       CHANNEL ITEM ITEM ...             indented lines; items follow each other from row 0
//
// Tokens: `.` nothing, `|` a bar line (ignored), `x` a hit (C-4) of the phrase's instrument, a
// lower-case letter L a hit of instrument L=..., a note `C-4` `C#4` `Db4` (octaves 0..7) of the
// phrase's instrument, `~C-4` the note without its instrument (legato: the envelope goes on),
// `^` key-off. Suffixes: `:V` volume 0..64, `:+D` / `:-D` volume slide by D per tick, `!Exx`
// an effect (letter or digit, two hex digits), `@NAME` another instrument; `*K` repeats the token.
// Items: `PHRASE`, `PHRASE+T` / `PHRASE-T` transposed by T semitones, `PHRASE:V` with every
// volume scaled by V/64, `PHRASE*K` repeated; `~R` leaves R rows empty; `&` starts another layer
// of the same channel from row 0 (layers merge, but may not fill the same field of a cell, as a
// volume line over a line of notes). `pattern N from M` starts
// as a copy of pattern M; each channel line then replaces that channel.
#pragma once

#include "xmwriter.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace compose {

// [SECTION] Song model
struct channelSpec {
    std::string name;
    int pan = -1; // -1: the instruments' own panning
};

struct instrumentSpec {
    int number = 0;
    std::string name, voice;
    int volume = 64, pan = 128;
    std::vector<xmw::envelopePoint> envelope; // empty: no volume envelope
    int sustain = -1, loopStart = -1, loopEnd = -1;
    int fadeout = 0;
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct songSpec {
    std::string name = "untitled";
    int channels = 0, rows = 64, speed = 6, tempo = 125, restart = 0;
    std::vector<int> orders;
    std::vector<channelSpec> channelList;
    std::vector<instrumentSpec> instruments; // instruments[i].number == i + 1
    std::vector<xmw::pattern> patterns;      // each rows x channels cells
};

// [SECTION] Parsing
class songError : public std::runtime_error {
  public:
    songError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + message), line(line) {}
    int line;
};

// Parses the notation; throws songError naming the file and line of the first fault.
songSpec parseSong(const std::string& text, const std::string& fileName);

// Whether effect `effect` (0..35) with parameter `parameter` is one the show's module may use:
// played by our replayer and leaving the song's timing (speed, tempo, order, rows) alone.
bool effectAllowed(int effect, int parameter);

} // namespace compose
