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
                const double v = toolcli::isDecimal(text) ? std::strtod(text.c_str(), nullptr) : -1;
                if (!(v > 0) || v > maxSeconds)
                    return "not a length in seconds from 0 to " +
                           std::to_string(static_cast<int>(maxSeconds)) + ": " + text;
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

bool checkSongOptions(const songOptions& o, std::string& error) {
    if (!o.mute.empty() && !o.solo.empty()) {
        error = "--mute and --solo exclude each other";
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
    const std::string& list = o.mute.empty() ? o.solo : o.mute;
    if (!list.empty()) {
        if (!parseChannelList(list, s->channelCount, choice.muted, error)) {
            error = std::string(o.mute.empty() ? "--solo" : "--mute") + ": " + error;
            return false;
        }
        if (!o.solo.empty()) {
            choice.muted.flip();
            for (int c = s->channelCount; c < maxChannels; ++c)
                choice.muted[static_cast<std::size_t>(c)] = false;
        }
    }
    choice.rate = o.rate;
    frames = o.seconds > 0 ? static_cast<std::int64_t>(std::llround(o.seconds * o.rate)) : -1;
    if (frames == 0) {
        error = "--seconds: shorter than one sample frame at " + std::to_string(o.rate) + " Hz";
        return false;
    }
    return true;
}

} // namespace xmrender
