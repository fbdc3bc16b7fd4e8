/*
 * Declares the command-line options that choose what part of a song is heard, and turns their
 * values into a selection and a frame count. The work has two stages: the validators judge each
 * text alone during parsing, and resolveSongOptions later checks the values against the loaded
 * song and the output rate. checkSongOptions needs no song, so a clash between options can be
 * reported before one is loaded.
 */
#include "songoptions.h"

#include "common/cli.h"
#include "wav/wavfile.h"

#include <cmath>
#include <cstdlib>

namespace xmrender {

namespace {
// A WAV file counts its data in 32 bits: at 176,400 bytes a second that is 24,347 seconds.
constexpr double maxSeconds = static_cast<double>(wavfile::maxDataBytes) / (sampleRate * 4.0);
} // namespace

void addSongOptions(CLI::App& app, songOptions& o, const std::string& verb) {
    app.add_option("--seconds", o.seconds,
                   verb +
                       " N seconds (default: until the song first returns to an order it has already played, "
                       "at most 10 minutes)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // Text that is no decimal becomes -1 and so fails the range test below, which is
                // written as !(v > 0) to refuse NaN too.
                const double v = toolcli::isDecimal(text) ? std::strtod(text.c_str(), nullptr) : -1;
                if (!(v > 0) || v > maxSeconds)
                    return "not a length in seconds from 0 to " +
                           std::to_string(static_cast<int>(maxSeconds)) + ": " + text;
                // 0.00001 s is 0.441 frames and rounds to none. This uses the default rate;
                // resolveSongOptions repeats the test at the chosen one.
                if (std::llround(v * sampleRate) < 1)
                    return "shorter than one sample frame (1/" + std::to_string(sampleRate) + " s): " + text;
                return "";
            },
            ""));
    app.add_option("--from", o.fromOrder, "start at this order (0 is the first)")
        ->check(toolcli::wholeNumber(0, 255))
        ->type_name("ORDER");
    app.add_option("--mute", o.mute, "keep these channels silent, e.g. 1,3-5 (channels from 1)")
        ->type_name("LIST");
    app.add_option("--solo", o.solo, "keep all channels but these silent")->type_name("LIST");
}

namespace {
// Seconds from "12.5" or "1:05.25" (minutes, then seconds below 60); -1 when the text is neither.
double parseTime(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return toolcli::isDecimal(text) ? std::strtod(text.c_str(), nullptr) : -1;
    const std::string minutes = text.substr(0, colon), seconds = text.substr(colon + 1);
    // The seconds part may carry no sign, so that "1:-5" is not taken as 55 seconds.
    if (minutes.empty() || minutes.find_first_not_of("0123456789") != std::string::npos ||
        !toolcli::isDecimal(seconds) || seconds[0] == '-' || seconds[0] == '+')
        return -1;
    const double s = std::strtod(seconds.c_str(), nullptr);
    // "1:05.25" gives 65.25, while "1:75" is refused rather than carried over into the minutes.
    return s < 60 ? 60.0 * std::strtod(minutes.c_str(), nullptr) + s : -1;
}

CLI::Validator timeCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const double t = parseTime(text);
            if (!(t >= 0) || t > maxSeconds) return "not a time in the song (like 75.5 or 1:15.5): " + text;
            // The text is rewritten in plain seconds, because the option's own conversion to a
            // number cannot read a colon: "1:15.5" goes on as "75.500000".
            text = std::to_string(t);
            return "";
        },
        "");
}
} // namespace

void addTimeOptions(CLI::App& app, songOptions& o) {
    app.add_option(
           "--loops", o.loops,
           "play the song N more times from where it loops back (not for a pattern loop that never ends)")
        ->check(toolcli::wholeNumber(0, 100))
        ->type_name("N");
    app.add_option("--fade", o.fade, "fade out over the last SECONDS of the file, from 0 to 60")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const double v = toolcli::isDecimal(text) ? std::strtod(text.c_str(), nullptr) : -1;
                return v >= 0 && v <= 60 ? "" : "not a length in seconds from 0 to 60: " + text;
            },
            ""))
        ->type_name("SECONDS");
    app.add_option("--start", o.start,
                   "begin the file at this time in the song (seconds, or M:SS.S); the song plays silently up "
                   "to there, so notes held across it sound")
        ->transform(timeCheck())
        ->type_name("TIME");
    app.add_option("--end", o.end, "end the file at this time in the song (instead of --seconds)")
        ->transform(timeCheck())
        ->type_name("TIME");
}

bool checkSongOptions(const songOptions& o, std::string& error) {
    // An end of 0 or more, and seconds or loops above 0, count as given; for the lists it is any
    // text.
    if (!o.mute.empty() && !o.solo.empty()) {
        error = "--mute and --solo exclude each other";
        return false;
    }
    if (o.end >= 0 && o.seconds > 0) {
        error = "--end and --seconds exclude each other";
        return false;
    }
    if (o.loops > 0 && (o.end >= 0 || o.seconds > 0)) {
        error = "--loops and a length (--seconds, --end) exclude each other";
        return false;
    }
    if (o.end >= 0 && o.end <= o.start) {
        error = "--end is not after --start";
        return false;
    }
    return true;
}

bool resolveSongOptions(const songOptions& o, const song* s, selection& choice, std::int64_t& frames,
                        std::string& error) {
    if (!checkSongOptions(o, error)) return false;
    if (o.fromOrder < 0 || o.fromOrder >= s->songLength) {
        error = "--from: the song has orders 0-" + std::to_string(s->songLength - 1) + ": " +
                std::to_string(o.fromOrder);
        return false;
    }
    choice.fromOrder = o.fromOrder;
    // At most one of the two lists has text after the check above.
    const std::string& list = o.mute.empty() ? o.solo : o.mute;
    if (!list.empty()) {
        if (!parseChannelList(list, s->channelCount, choice.muted, error)) {
            error = std::string(o.mute.empty() ? "--solo" : "--mute") + ": " + error;
            return false;
        }
        if (!o.solo.empty()) {
            // The solo list is parsed as if muted, then inverted. In a song of 4 channels, soloing
            // channel 2 leaves indices 0, 2 and 3 muted. Channels the song does not have are
            // cleared again, so soloing every channel leaves an empty set and no muting to
            // install.
            choice.muted.flip();
            for (int c = s->channelCount; c < maxChannels; ++c)
                choice.muted[static_cast<std::size_t>(c)] = false;
        }
    }
    choice.rate = o.rate;
    choice.startFrame = std::llround(o.start * o.rate);
    // -1 asks the render to run until the song loops.
    frames = o.seconds > 0 ? static_cast<std::int64_t>(std::llround(o.seconds * o.rate)) : -1;
    // Both ends are rounded to frames before subtracting, so the file ends on the same frame
    // whatever its start. From 1 s to 2.5 s at 44100 Hz is 110250 - 44100 = 66150 frames.
    if (o.end >= 0) frames = std::llround(o.end * o.rate) - choice.startFrame;
    // A length can pass the earlier test and still vanish at a lower rate: 0.00003 s rounds to 1
    // frame at 44100 Hz but to 0 at 8000 Hz. The same happens when start and end round to one
    // frame.
    if (frames == 0) {
        error = std::string(o.end >= 0 ? "--end" : "--seconds") + ": shorter than one sample frame at " +
                std::to_string(o.rate) + " Hz";
        return false;
    }
    return true;
}

} // namespace xmrender
