#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const captureUsage =
    "usage: zanthopia-capture [options]\n"
    "Renders the show offline at a fixed frame rate, in virtual time: PNG frames and the music as WAV,\n"
    "or a video through ffmpeg.\n"
    "\n"
    "  --fps N          frames per second (default 60)\n"
    "  --size WxH       picture size in pixels (default 800x600)\n"
    "  --from S         start at S seconds of show time (default 0); the show before it is still\n"
    "                   simulated, because what it shows depends on its history\n"
    "  --seconds S      capture S seconds (default: one pass through the song, 211.6 s)\n"
    "  --frames N       capture N frames instead\n"
    "  --stills T,T,... write only the frames at these show times (no music)\n"
    "  --out DIR        write frame_000000.png ... and music.wav into DIR (created if missing)\n"
    "  --video FILE     write a video with the music through ffmpeg (e.g. show.mp4)\n"
    "  --log FILE       one line per written frame: frame file, show time, order, row, scene\n"
    "  --dry-run        render and read back every frame but write no file (timing, soak tests)\n"
    "  --quiet          no progress line\n"
    "  --help           this text\n"
    "\n"
    "Without --out or --video, frames go to ./capture. Exit status: 0 done, 1 the show failed,\n"
    "2 bad options or output.\n";

namespace {
bool parseNumber(const char* text, double& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool parseInteger(const char* text, std::int64_t& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = parsed;
    return true;
}
} // namespace

bool parseCaptureOptions(int argc, const char* const* argv, captureOptions& o, std::string& error) {
    auto valueOf = [&](int& i) -> const char* {
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--dry-run") {
            o.dryRun = true;
        } else if (arg == "--fps") {
            const char* v = valueOf(i);
            std::int64_t fps = 0;
            if (!v) return false;
            if (!parseInteger(v, fps) || fps < 1 || fps > 1000) {
                error = "--fps wants a whole number from 1 to 1000, not \"" + std::string(v) + "\"";
                return false;
            }
            o.fps = static_cast<int>(fps);
        } else if (arg == "--size") {
            const char* v = valueOf(i);
            if (!v) return false;
            const char* x = std::strchr(v, 'x');
            std::int64_t w = 0, h = 0;
            if (!x || !parseInteger(std::string(v, x).c_str(), w) || !parseInteger(x + 1, h) || w < 16 ||
                h < 16 || w > 8192 || h > 8192) {
                error = "--size wants WxH with each side from 16 to 8192, not \"" + std::string(v) + "\"";
                return false;
            }
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        } else if (arg == "--from" || arg == "--seconds") {
            const char* v = valueOf(i);
            double value = 0;
            if (!v) return false;
            if (!parseNumber(v, value) || value < 0 || value > 1e6) {
                error = arg + " wants a number of seconds, not \"" + std::string(v) + "\"";
                return false;
            }
            (arg == "--from" ? o.from : o.seconds) = value;
        } else if (arg == "--frames") {
            const char* v = valueOf(i);
            if (!v) return false;
            if (!parseInteger(v, o.frames) || o.frames < 1) {
                error = "--frames wants a whole number above 0, not \"" + std::string(v) + "\"";
                return false;
            }
        } else if (arg == "--stills") {
            const char* v = valueOf(i);
            if (!v) return false;
            std::string list = v;
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t comma = list.find(',', start);
                const std::string item =
                    list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                double t = 0;
                if (!parseNumber(item.c_str(), t) || t < 0 || t > 1e6) {
                    error = "--stills wants show times separated by commas, not \"" + list + "\"";
                    return false;
                }
                o.stills.push_back(t);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (arg == "--out") {
            const char* v = valueOf(i);
            if (!v) return false;
            o.outDir = v;
        } else if (arg == "--log") {
            const char* v = valueOf(i);
            if (!v) return false;
            o.log = v;
        } else if (arg == "--video") {
            const char* v = valueOf(i);
            if (!v) return false;
            o.video = v;
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    if (o.seconds >= 0 && o.frames >= 0) {
        error = "give --seconds or --frames, not both";
        return false;
    }
    if (!o.stills.empty() && (o.seconds >= 0 || o.frames >= 0 || o.from > 0 || !o.video.empty())) {
        error = "--stills writes single frames; it does not go with --from, --seconds, --frames or --video";
        return false;
    }
    if (o.dryRun && (!o.outDir.empty() || !o.video.empty())) {
        error = "--dry-run writes nothing; it does not go with --out or --video";
        return false;
    }
    if (o.outDir.empty() && o.video.empty() && !o.dryRun) o.outDir = "capture";
    return true;
}

std::int64_t captureOptions::firstFrame() const {
    return static_cast<std::int64_t>(std::llround(from * fps));
}

std::int64_t captureOptions::frameCount() const {
    if (frames >= 0) return frames;
    const double length = seconds >= 0 ? seconds : songSeconds;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(length * fps)));
}

std::int64_t frameSample(std::int64_t frame, int fps) {
    return frame * 44100 / fps;
}

// Rounded up, so that the sample count at this time, rounded down, is exactly frameSample.
std::int64_t frameNanoseconds(std::int64_t frame, int fps) {
    return (frame * 1000000000 + fps - 1) / fps;
}
