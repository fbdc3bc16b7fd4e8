// xmrender: renders a FastTracker 2 module (XM) to a 44,100 Hz 16-bit stereo WAV with the show's
// replayer, or describes it (--info).
#include "render.h"

#include "music/xmloader.h"
#include "wav/wavfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// A WAV file counts its data in 32 bits: at 176,400 bytes a second that is 24,347 seconds.
constexpr double maxSeconds = (4294967295.0 - 44) / (xmrender::sampleRate * 4.0);

const char* const usage =
    "usage: xmrender [options] in.xm out.wav\n"
    "       xmrender --info in.xm [out.wav]\n"
    "\n"
    "Renders a FastTracker 2 module (XM) to a 44,100 Hz 16-bit stereo WAV file.\n"
    "\n"
    "options:\n"
    "  --seconds N   render N seconds (default: until the song first returns to an order\n"
    "                it has already played, at most 10 minutes)\n"
    "  --info        print the header, the counts, the order list, speed and tempo, and the\n"
    "                time at which each order starts; renders too when out.wav is given\n"
    "  --help        print this help\n"
    "\n"
    "exit status: 0 success, 2 bad usage, unreadable or refused module, or a write failure\n";

int fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "xmrender: %s: %s\n", subject.c_str(), reason.c_str());
    return 2;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "xmrender: %s\n%s", message.c_str(), usage);
    return 2;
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

} // namespace

int main(int argc, char** argv) {
    bool info = false;
    double seconds = -1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--info") {
            info = true;
        } else if (a == "--seconds") {
            if (i + 1 >= argc) return usageError("--seconds needs a number");
            char* end = nullptr;
            errno = 0;
            seconds = std::strtod(argv[++i], &end);
            if (errno != 0 || end == argv[i] || *end != '\0' || !(seconds > 0) || seconds > maxSeconds)
                return usageError(std::string("--seconds: not a length in seconds from 0 to ") +
                                  std::to_string(static_cast<int>(maxSeconds)) + ": " + argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || files.size() > 2 || (!info && files.size() != 2))
        return usageError(files.empty()      ? "no input file"
                          : files.size() > 2 ? "too many files"
                                             : "no output file");

    const std::string& in = files[0];
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!xmrender::readFile(in, bytes, error)) return fail(in, error);
    song* s = xmrender::loadModule(bytes, error);
    if (!s) return fail(in, error);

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
        if (files.size() == 1) {
            freeSong(s);
            return 0;
        }
    }

    const std::string out = files[1];
    const std::string part = out + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        freeSong(s);
        return fail(out, std::string("cannot be created: ") + std::strerror(errno));
    }
    wavfile::writer wav;
    bool ok = wav.open(f, wavfile::format{2, xmrender::sampleRate});
    const bool tty = isatty(STDERR_FILENO) != 0;
    int lastPercent = -1;
    const auto startTime = std::chrono::steady_clock::now();
    std::int64_t rendered = -1;
    if (ok) {
        rendered = xmrender::renderSong(
            s, frames,
            [&](const std::int16_t* samples, int count) {
                return wav.writeSamples(samples, 2 * static_cast<std::size_t>(count));
            },
            [&](std::int64_t done, std::int64_t total) {
                // Only renders that take a while show progress.
                if (std::chrono::steady_clock::now() - startTime < std::chrono::milliseconds(500)) return;
                int percent = static_cast<int>(100 * done / total);
                if (percent == lastPercent) return;
                lastPercent = percent;
                if (tty)
                    std::fprintf(stderr, "\rxmrender: %s  %s of %s  %3d%%", in.c_str(), clock(done).c_str(),
                                 clock(total).c_str(), percent);
                else if (percent % 10 == 0)
                    std::fprintf(stderr, "xmrender: %s  %3d%%\n", in.c_str(), percent);
            });
        ok = rendered >= 0;
        if (tty && lastPercent >= 0) std::fputc('\n', stderr);
    }
    freeSong(s);
    if (ok) ok = wav.finish();
    int writeErrno = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(part.c_str());
        return fail(out, std::string("cannot be written: ") + std::strerror(writeErrno ? writeErrno : EIO));
    }
    if (std::rename(part.c_str(), out.c_str()) != 0) {
        int e = errno;
        std::remove(part.c_str());
        return fail(out, std::string("cannot be written: ") + std::strerror(e));
    }
    return 0;
}
