// xmrender: renders a FastTracker 2 module (XM) to a 44,100 Hz 16-bit stereo WAV with the show's
// replayer, describes it (--info), or plays it (--play).
#include "render.h"

#include "common/cli.h"
#include "common/inputfile.h"
#include "common/outputfile.h"
#include "music/xmloader.h"
#include "play.h"
#include "wav/wavfile.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* tool = "xmrender";
// A WAV file counts its data in 32 bits: at 176,400 bytes a second that is 24,347 seconds.
constexpr double maxSeconds = static_cast<double>(wavfile::maxDataBytes) / (xmrender::sampleRate * 4.0);

int fail(const std::string& subject, const std::string& reason) {
    return toolcli::fail(tool, subject + ": " + reason);
}

std::string clock(std::int64_t frame) {
    double seconds = static_cast<double>(frame) / xmrender::sampleRate;
    int minutes = static_cast<int>(seconds / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
    return text;
}

// A fixed-size text field of the header, trailing blanks and zeros dropped, unprintable bytes as '?'.
std::string headerText(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    std::string text;
    for (std::size_t i = at; i < at + size && i < bytes.size(); ++i)
        text += bytes[i] >= 32 && bytes[i] < 127 ? static_cast<char>(bytes[i]) : bytes[i] == 0 ? ' ' : '?';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void printInfo(const std::string& path, const std::vector<std::uint8_t>& bytes, const song* s,
               const xmrender::timeline& line, std::int64_t scanned) {
    int samples = 0;
    for (int i = 0; i < s->instrumentCount; ++i)
        samples += s->instruments[i].sampleCount;
    std::printf("file:          %s\n", path.c_str());
    std::printf("name:          %s\n", headerText(bytes, 17, 20).c_str());
    std::printf("tracker:       %s\n", headerText(bytes, 38, 20).c_str());
    if (bytes.size() >= 64)
        std::printf("version:       %d.%02d, header size %u\n", bytes[59], bytes[58],
                    static_cast<unsigned>(bytes[60] | bytes[61] << 8 | bytes[62] << 16 | bytes[63] << 24));
    std::printf("channels:      %d\n", s->channelCount);
    std::printf("song length:   %d\n", s->songLength);
    std::printf("restart:       %d\n", s->restartPosition);
    std::printf("patterns:      %d stored, %d referenced\n", s->patternSlots, s->referencedPatterns);
    std::printf("instruments:   %d (%d samples)\n", s->instrumentCount, samples);
    std::printf("frequencies:   %s\n", (s->flags & 1) ? "linear" : "Amiga");
    std::printf("speed:         %d ticks per row\n", s->defaultSpeed);
    std::printf("tempo:         %d BPM\n", s->defaultTempo);
    std::printf("order list:   ");
    for (int i = 0; i < s->songLength; ++i)
        std::printf(" %d", s->orderTable[i]);
    std::printf("\n");
    std::printf("order starts:\n");
    for (const xmrender::orderStart& o : line.orders)
        std::printf("  order %3d  pattern %3d  %s\n", o.order, o.pattern, clock(o.frame).c_str());
    if (line.loopFrame >= 0)
        std::printf("loops at:      %s\n", clock(line.loopFrame).c_str());
    else
        std::printf("loops at:      not within %s\n", clock(scanned).c_str());
}

// Writes the render to an output file; a pipe or device gets a header with the final sizes, so
// the song is rendered into memory first there.
int renderTo(const std::string& in, const std::string& out, song* s, std::int64_t frames,
             const xmrender::selection& choice, bool progress) {
    toolcli::outputFile file;
    std::string error;
    if (!file.open(out, error)) return fail(out, "cannot be written: " + error);
    const auto startTime = std::chrono::steady_clock::now();
    int lastPercent = -1;
    const bool tty = isatty(STDERR_FILENO) != 0;
    auto report = [&](std::int64_t done, std::int64_t total) {
        if (!progress) return;
        // Only renders that take a while show progress.
        if (std::chrono::steady_clock::now() - startTime < std::chrono::milliseconds(500)) return;
        int percent = static_cast<int>(100 * done / total);
        if (percent == lastPercent) return;
        lastPercent = percent;
        if (tty)
            std::fprintf(stderr, "\r%s: %s  %s of %s  %3d%%", tool, in.c_str(), clock(done).c_str(),
                         clock(total).c_str(), percent);
        else if (percent % 10 == 0)
            std::fprintf(stderr, "%s: %s  %3d%%\n", tool, in.c_str(), percent);
    };
    const wavfile::format format{2, xmrender::sampleRate};
    bool ok = true;
    if (file.seekable()) {
        wavfile::writer wav;
        ok = wav.open(file.file(), format) &&
             xmrender::renderSong(
                 s, frames,
                 [&](const std::int16_t* samples, int count) {
                     return wav.writeSamples(samples, 2 * static_cast<std::size_t>(count));
                 },
                 report, choice) >= 0 &&
             wav.finish();
    } else {
        std::vector<std::int16_t> samples;
        xmrender::renderSong(
            s, frames,
            [&](const std::int16_t* block, int count) {
                samples.insert(samples.end(), block, block + 2 * count);
                return true;
            },
            report, choice);
        ok = wavfile::write(file.file(), format, samples.data(), samples.size() / 2, error);
    }
    if (tty && lastPercent >= 0) std::fputc('\n', stderr);
    if (!ok) {
        file.abandon();
        return fail(out, "cannot be written: " + std::string(error.empty() ? "write failed" : error));
    }
    if (!file.commit(error)) return fail(out, "cannot be written: " + error);
    return toolcli::exitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    toolcli::commandLine cli(tool,
                             "Renders a FastTracker 2 module (XM) to a 44,100 Hz 16-bit stereo WAV file "
                             "with the show's replayer, describes it, or plays it.");
    bool info = false, play = false;
    double seconds = -1;
    int fromOrder = 0;
    std::string muteList, soloList, in, out;
    cli.app
        .add_option("--seconds", seconds,
                    "render N seconds (default: until the song first returns to an order it has "
                    "already played, at most 10 minutes)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                char* end = nullptr;
                const double v = std::strtod(text.c_str(), &end);
                if (end == text.c_str() || *end != 0 || !(v > 0) || v > maxSeconds)
                    return "not a length in seconds from 0 to " +
                           std::to_string(static_cast<int>(maxSeconds)) + ": " + text;
                return "";
            },
            ""));
    cli.app.add_flag("--info", info,
                     "print the header, the counts, the order list, speed and tempo, and the time at which "
                     "each order starts; renders too when OUT is given");
    cli.app.add_option("--from", fromOrder, "start at this order (0 is the first)")->type_name("ORDER");
    cli.app.add_option("--mute", muteList, "keep these channels silent, e.g. 1,3-5 (channels from 1)")
        ->type_name("LIST");
    cli.app.add_option("--solo", soloList, "keep all channels but these silent")->type_name("LIST");
    cli.app.add_flag("--play", play,
                     "play the module through the audio device in real time (Ctrl-C stops); with "
                     "--seconds, that long");
    cli.addProgressOption();
    cli.app.add_option("IN.xm", in, "the module; - reads standard input")->required()->type_name("");
    cli.app.add_option("OUT.wav", out, "the WAV file to write; - writes standard output")->type_name("");
    cli.app.footer(
        "Exit status: 0 success, 2 bad usage, an unreadable or refused module, or a write failure.");
    cli.usage("[OPTIONS] IN.xm OUT.wav\n   or: xmrender --info [OPTIONS] IN.xm [OUT.wav]\n   or: xmrender "
              "--play [OPTIONS] IN.xm");
    if (int status = cli.parse(argc, argv); status >= 0) return status;
    if (!muteList.empty() && !soloList.empty())
        return toolcli::fail(tool, "--mute and --solo exclude each other");
    if (!info && !play && out.empty()) return toolcli::fail(tool, "no output file (or --info, --play)");
    if (play && !out.empty()) return toolcli::fail(tool, "--play writes no file: " + out);
    if (info && out == "-")
        return toolcli::fail(tool, "--info prints to standard output: the WAV cannot go there too");
    if (!out.empty() && toolcli::sameFile(in, out))
        return fail(out, "is the input file; it is not overwritten");

    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!toolcli::readInput(in, bytes, error)) return fail(in, "cannot be read: " + error);
    if (bytes.size() > 0x7FFFFFFF) return fail(in, "too large for a module");
    song* s = xmrender::loadModule(bytes, error);
    if (!s) return fail(in, error);

    xmrender::selection choice;
    if (fromOrder < 0 || fromOrder >= s->songLength) {
        const int orders = s->songLength;
        freeSong(s);
        return toolcli::fail(tool, "--from: the song has orders 0-" + std::to_string(orders - 1) + ": " +
                                       std::to_string(fromOrder));
    }
    choice.fromOrder = fromOrder;
    const std::string& list = muteList.empty() ? soloList : muteList;
    if (!list.empty()) {
        if (!xmrender::parseChannelList(list, s->channelCount, choice.muted, error)) {
            freeSong(s);
            return toolcli::fail(tool, std::string(muteList.empty() ? "--solo" : "--mute") + ": " + error);
        }
        if (!soloList.empty()) {
            choice.muted.flip();
            for (int c = s->channelCount; c < maxChannels; ++c)
                choice.muted[static_cast<std::size_t>(c)] = false;
        }
    }

    std::int64_t frames =
        seconds > 0 ? static_cast<std::int64_t>(std::llround(seconds * xmrender::sampleRate)) : -1;
    if (info) {
        // The scan changes the song (finetunes set by E5x persist), so it runs on its own copy.
        std::int64_t limit = frames > 0 ? frames : xmrender::tenMinutes;
        song* copy = xmrender::loadModule(bytes, error);
        if (copy) {
            xmrender::timeline line = xmrender::scanSong(copy, limit);
            printInfo(in, bytes, copy, line, limit);
            freeSong(copy);
        }
        std::fflush(stdout);
    }
    int status = toolcli::exitSuccess;
    if (play)
        status =
            xmrender::playModule(bytes, choice, frames, in, error) ? toolcli::exitSuccess : fail(in, error);
    else if (!out.empty())
        status = renderTo(in, out, s, frames, choice, cli.progress());
    freeSong(s);
    return status;
}
