/*
 * Turns the command line into a checked captureOptions and computes which frames to render and
 * when each falls. Numeric options first arrive as text; once the library has split the arguments,
 * parseCaptureOptions checks the values one by one, then the combinations, and stops at the first
 * problem with a message in error. The options are filled in as the checks go, so they are
 * complete only when the result is ok. The frame functions at the end start from the frame number
 * each time instead of adding up steps, so rounding does not build up over a long capture.
 */
#include "options.h"

#include "common/cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
bool parseInteger(const std::string& text, std::int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so an older
    // error must be wiped first. The test of *end then rejects trailing text, such as "60x".
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = parsed;
    return true;
}

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan"; refusing them here lets the callers' range checks use
    // plain comparisons, which a NaN would slip through. The value is written even when the result
    // is false, so callers must not use it then.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// An integer option in [low, high]; false with a message naming the option.
bool wholeNumber(const std::string& name, const std::string& text, std::int64_t low, std::int64_t high,
                 std::int64_t& value, std::string& error) {
    if (!parseInteger(text, value) || value < low || value > high) {
        error = name + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not \"" + text + "\"";
        return false;
    }
    return true;
}

bool seconds(const std::string& name, const std::string& text, double& value, std::string& error) {
    if (!parseNumber(text, value) || value < 0 || value > 1e6) {
        error = name + " wants a number of seconds, not \"" + text + "\"";
        return false;
    }
    return true;
}
} // namespace

parseResult parseCaptureOptions(int argc, const char* const* argv, captureOptions& o, std::string& error,
                                int& status) {
    // Values are taken as text and checked below, so that each message names the option and the
    // value in the same words.
    toolcli::commandLine cli(
        "zanthopia-capture",
        "Renders the show offline at a fixed frame rate, in virtual time: PNG frames and "
        "the music as WAV, or a video with the music through ffmpeg. Every frame is "
        "rendered however slow the machine is, and frame k lines up with music sample "
        "k * 44100 / fps.");
    cli.usage("(--out DIR | --video FILE | --dry-run) [OPTIONS]");
    CLI::App& app = cli.app;
    std::string fps, size, from, secondsText, frames, stills, crf, supersample, motionBlur, shutter;
    const char* const write = "What to write (at least one)";
    const char* const render = "What to render";
    const char* const encode = "How --video encodes";
    app.add_option("--out", o.outDir, "frame_000000.png ... and music.wav into DIR (created if missing)")
        ->type_name("DIR")
        ->group(write);
    app.add_option("--video", o.video,
                   "a video with the music; its name picks the format: .mp4 H.264 + AAC, .mkv H.264 + FLAC "
                   "(--lossless: FFV1 + FLAC), .webm VP9 + Opus, .mov ProRes + 16-bit PCM")
        ->type_name("FILE")
        ->group(write);
    app.add_flag("--dry-run", o.dryRun, "render and read back every frame but write nothing (timing)")
        ->group(write);
    app.add_option("--fps", fps, "frames per second (default 60)")->type_name("N")->group(render);
    app.add_option("--size", size, "picture size in pixels (default 800x600)")
        ->type_name("WxH")
        ->group(render);
    app.add_option("--from", from,
                   "start at S seconds of show time (default 0); the show before it is still simulated, "
                   "because what it shows depends on its history")
        ->type_name("S")
        ->group(render);
    app.add_option("--seconds", secondsText,
                   "capture S seconds (default: one pass through the song, 211.6 s)")
        ->type_name("S")
        ->group(render);
    app.add_option("--frames", frames, "capture N frames instead")->type_name("N")->group(render);
    app.add_option("--stills", stills, "write only the frames at these show times (PNG, no music)")
        ->type_name("T,T,...")
        ->group(render);
    app.add_option("--supersample", supersample,
                   "render at K times the size (2, 3 or 4) and filter down with a tent filter: smooth edges")
        ->type_name("K")
        ->group(render);
    app.add_option("--motion-blur", motionBlur,
                   "average N sub-frames (2 to 64) rendered over the first --shutter of each frame interval")
        ->type_name("N")
        ->group(render);
    app.add_option("--shutter", shutter,
                   "the fraction of the frame interval the sub-frames span (default 0.5)")
        ->type_name("F")
        ->group(render);
    app.add_flag("--lossless", o.lossless, "FFV1 video and FLAC music (.mkv)")->group(encode);
    app.add_option("--crf", crf, "constant quality: H.264 0-51 (default 18), VP9 0-63 (default 31)")
        ->type_name("N")
        ->group(encode);
    app.add_option(
           "--preset", o.preset,
           "H.264: ultrafast ... veryslow (default fast); VP9: realtime, good (default), best; ProRes: "
           "proxy, lt, standard, hq (default), 4444")
        ->type_name("NAME")
        ->group(encode);
    app.add_option("--log", o.log, "one line per written frame: frame file, show time, order, row, scene")
        ->type_name("FILE");
    app.add_flag("--quiet", o.quiet, "no progress line");
    app.footer(
        "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops at the end of the frame being rendered and keeps what is "
        "done: the frames so far with a music.wav of the same length, and a playable video of them.\n"
        "Exit status: 0 done, 1 the show failed, 2 bad options or an output that cannot be written, "
        "130, 143 or 129 stopped by SIGINT, SIGTERM or SIGHUP.");
    // A value given twice: the last one counts, as scripts that add to a command line expect.
    for (CLI::Option* option : app.get_options())
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    status = cli.parse(argc, const_cast<char**>(argv));
    // A status of zero or more is an exit status: the parser has already dealt with the command
    // line. A negative one means the checks below go on.
    if (status >= 0) return parseResult::handled;
    if (argc <= 1) {
        error = app.help();
        return parseResult::noOutput;
    }
    // Tells an option that is absent from one given with an empty value: --fps "" reaches the
    // number check and is refused instead of quietly leaving the default.
    auto given = [&](const char* name) { return app.count(name) > 0; };
    std::int64_t value = 0;
    if (given("--fps")) {
        if (!wholeNumber("--fps", fps, 1, 1000, value, error)) return parseResult::bad;
        o.fps = static_cast<int>(value);
    }
    if (given("--size")) {
        if (!toolcli::parseSize(size, 16, 8192, o.width, o.height)) {
            error = "--size wants WxH with each side from 16 to 8192, not \"" + size + "\"";
            return parseResult::bad;
        }
    }
    if (given("--from") && !seconds("--from", from, o.from, error)) return parseResult::bad;
    if (given("--seconds") && !seconds("--seconds", secondsText, o.seconds, error)) return parseResult::bad;
    if (given("--frames") && !wholeNumber("--frames", frames, 1, 1000000000, o.frames, error))
        return parseResult::bad;
    if (given("--stills")) {
        std::size_t start = 0;
        for (;;) {
            // For "1,2.5" the first pass finds the comma at 1 and takes "1"; the second starts at
            // 2, finds none and takes the rest, "2.5". An empty item, as in "1,,2" or after a
            // trailing comma, fails in parseNumber.
            const std::size_t comma = stills.find(',', start);
            const std::string item = stills.substr(start, comma == std::string::npos ? comma : comma - start);
            double t = 0;
            if (!parseNumber(item, t) || t < 0 || t > 1e6) {
                error = "--stills wants show times separated by commas, not \"" + stills + "\"";
                return parseResult::bad;
            }
            o.stills.push_back(t);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    if (given("--crf")) {
        // The range is the wider one, VP9's, because the format that the file name picks is not
        // looked at here.
        if (!wholeNumber("--crf", crf, 0, 63, value, error)) return parseResult::bad;
        o.crf = static_cast<int>(value);
    }
    if (given("--supersample")) {
        // 1 is accepted as well and means no supersampling, the same as leaving the option out.
        if (!wholeNumber("--supersample", supersample, 1, 4, value, error)) return parseResult::bad;
        o.supersample = static_cast<int>(value);
    }
    if (given("--motion-blur")) {
        if (!wholeNumber("--motion-blur", motionBlur, 1, 64, value, error)) return parseResult::bad;
        o.motionBlur = static_cast<int>(value);
    }
    if (given("--shutter")) {
        if (!parseNumber(shutter, o.shutter) || o.shutter <= 0 || o.shutter > 1) {
            error = "--shutter wants a fraction of the frame interval above 0 and at most 1, not \"" +
                    shutter + "\"";
            return parseResult::bad;
        }
    }

    // The checks further down take an empty string to mean that the option was not given, so an
    // explicitly empty name has to be caught before them.
    if (given("--out") && o.outDir.empty()) {
        error = "--out wants a directory";
        return parseResult::bad;
    }
    if (given("--video") && o.video.empty()) {
        error = "--video wants a file name";
        return parseResult::bad;
    }
    // Both fields start at -1 and accepted values are never negative, so zero or more means given;
    // --seconds 0 counts as given too.
    if (o.seconds >= 0 && o.frames >= 0) {
        error = "give --seconds or --frames, not both";
        return parseResult::bad;
    }
    // An explicit --from 0 passes, since it equals the default and changes nothing.
    if (!o.stills.empty() && (o.seconds >= 0 || o.frames >= 0 || o.from > 0 || !o.video.empty())) {
        error = "--stills writes single frames; it does not go with --from, --seconds, --frames or --video";
        return parseResult::bad;
    }
    if (o.dryRun && (!o.outDir.empty() || !o.video.empty())) {
        error = "--dry-run writes nothing; it does not go with --out or --video";
        return parseResult::bad;
    }
    if (o.video.empty() && (o.lossless || o.crf >= 0 || !o.preset.empty())) {
        error = "--lossless, --crf and --preset choose how --video is encoded; give --video too";
        return parseResult::bad;
    }
    // --motion-blur 1 leaves a single sub-frame at the frame's own time, so a shutter would have
    // no effect there either.
    if (given("--shutter") && o.motionBlur < 2) {
        error = "--shutter sets the span of --motion-blur's sub-frames; give --motion-blur N too";
        return parseResult::bad;
    }
    // The limits on --size and --supersample do not ensure this by themselves: 8192 at 2 gives
    // exactly 16384 and passes, while 8192 at 4 gives 32768 and is refused.
    if (o.renderWidth() > maxRenderSide || o.renderHeight() > maxRenderSide) {
        error = "--supersample " + std::to_string(o.supersample) + " at " + std::to_string(o.width) + "x" +
                std::to_string(o.height) + " renders " + std::to_string(o.renderWidth()) + "x" +
                std::to_string(o.renderHeight()) + ", more than the " + std::to_string(maxRenderSide) +
                " pixels a side the device draws";
        return parseResult::bad;
    }
    // Comes last so that options which contradict each other get their own message first. --stills
    // or --fps alone ends up here, because neither says where to write.
    if (o.outDir.empty() && o.video.empty() && !o.dryRun) {
        error = app.help();
        return parseResult::noOutput;
    }
    return parseResult::ok;
}

std::int64_t captureOptions::firstFrame() const {
    // Rounds to the nearest frame: 1.51 s at 60 fps is 90.6, so the capture starts at frame 91.
    return static_cast<std::int64_t>(std::llround(from * fps));
}

std::int64_t captureOptions::frameCount() const {
    // An explicit count wins over a length; the parser refuses both together.
    if (frames >= 0) return frames;
    const double length = seconds >= 0 ? seconds : songSeconds;
    // At least one frame, so --seconds 0 still captures a picture. The default length, about
    // 211.592 s, at 60 fps gives 12695.51 and so 12696 frames.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(length * fps)));
}

std::int64_t frameSample(std::int64_t frame, int fps) {
    // Multiplying before dividing keeps the error below one sample: at 24 fps frame 1 starts at
    // 1837 (from 1837.5) and frame 2 at 3675 exactly. Consecutive frames therefore may differ by
    // one sample in length, but together they leave no gap.
    return frame * 44100 / fps;
}

std::int64_t subframeNanoseconds(std::int64_t frame, int i, int n, double shutter, int fps) {
    if (i == 0) return frameNanoseconds(frame, fps);
    // With n = 4, shutter 0.5 and 60 fps the step is 0.5e9 / 240, about 2083333 ns, so sub-frame 3
    // lies 6250000 ns after the frame's time. The last sub-frame stays one step short of the
    // shutter's end, and so before the next frame. The cast makes the product n * fps a
    // floating-point one.
    return frameNanoseconds(frame, fps) + std::llround(i * shutter * 1e9 / (static_cast<double>(n) * fps));
}
