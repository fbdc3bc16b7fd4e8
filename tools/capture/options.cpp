/*
 * Turns the command line into checked capture options and holds the arithmetic that maps show
 * frames to music samples and clock times. parseCaptureOptions first takes numeric values as text,
 * then parses and range-checks them, then rejects combinations that make no sense together. The
 * range methods derive first frame and count from fps, from, seconds, frames and segment, so they
 * need those fields filled. Rates stay exact fractions, and sample and frame times are computed
 * from the frame number rather than by adding up steps, so long renders do not drift.
 */
#include "options.h"

#include "common/cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {
// Accepts text that is a decimal number to its last character and fits 64 bits; value is left
// alone on failure.
bool parseInteger(const std::string& text, std::int64_t& value) {
    // strtoll reads no digits from an empty text yet leaves end at the terminator, which would
    // pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would be mistaken for
    // one here.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = parsed;
    return true;
}

// Unlike parseInteger it may write value before failing, so callers must not use value after
// false.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // isfinite turns away inf and nan, which strtod accepts as spellings of numbers; 1e999 fails
    // through errno.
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

// Returns handled when the command line class has dealt with the run and set status, noOutput with
// the help text in error when nothing to write was named, bad with a reason in error, or ok.
// Fields of o may already be changed when it returns anything but ok.
parseResult parseCaptureOptions(int argc, const char* const* argv, captureOptions& o, std::string& error,
                                int& status) {
    // Values are taken as text and checked below, so that each message names the option and the
    // value in the same words.
    toolcli::commandLine cli(
        "zanthopia-capture",
        "Renders the show offline at a fixed frame rate, in virtual time: PNG frames and "
        "the music as WAV, or a video with the music through ffmpeg. Every frame is "
        "rendered however slow the machine is, and frame k lines up with music sample "
        "round(k * 44100 / fps).");
    cli.usage("(--out DIR | --video FILE | --dry-run) [OPTIONS]\n   or: zanthopia-capture --join SEGMENT... "
              "(--video FILE | --out DIR) [--fps, --from, --start-number as the segments]");
    CLI::App& app = cli.app;
    std::string fps, size, from, secondsText, frames, stills, crf, supersample, motionBlur, shutter;
    std::string startNumber, segment, keyint, title;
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
    const char* const farm = "Splitting a render over many processes";
    const char* const publish = "For publishing (--video)";
    app.add_option("--fps", fps,
                   "frames per second (default 60): a whole number, a fraction such as 30000/1001, or "
                   "23.976, 29.97, 59.94 (each N*1000/1001)")
        ->type_name("RATE")
        ->group(render);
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
    app.add_option("--keyint", keyint,
                   "at most N frames between keyframes (default: two seconds' worth; H.264 and VP9)")
        ->type_name("N")
        ->group(publish);
    app.add_option("--title", title, "the video's title tag")->type_name("TEXT")->group(publish);
    app.add_option("--metadata", o.metadata, "a tag of the video, such as artist=NAME (repeatable)")
        ->type_name("KEY=VALUE")
        ->group(publish);
    app.add_option("--pix-fmt", o.pixelFormat,
                   "the video's pixel format: yuv420p, yuv444p, yuv420p10le, yuv444p10le where the codec "
                   "takes them (ProRes: yuv422p10le, yuv444p10le)")
        ->type_name("NAME")
        ->group(publish);
    app.add_option("--audio-codec", o.audioCodec,
                   "the music's codec: aac, flac, libopus, pcm_s16le, as the "
                   "container takes it")
        ->type_name("NAME")
        ->group(publish);
    app.add_option("--audio-bitrate", o.audioBitrate, "the music's bit rate, such as 256k (AAC, Opus)")
        ->type_name("RATE")
        ->group(publish);
    app.add_option("--encoder-option", o.encoderOptions,
                   "an ffmpeg output option passed as it is, such as tune=animation for -tune animation "
                   "(repeatable)")
        ->type_name("KEY=VALUE")
        ->group(publish);
    app.add_option("--format", o.format,
                   "the container where the video's name says none (--video -): "
                   "mkv or webm")
        ->type_name("NAME")
        ->group(publish);
    app.add_option("--start-number", startNumber,
                   "the file number of the show's frame 0 (default 0): "
                   "frame files are numbered by their place in the show")
        ->type_name("N")
        ->group(farm);
    app.add_option("--segment", segment,
                   "render part I (1 to N) of N equal parts of the range; the parts' frames and music "
                   "join exactly (see --join)")
        ->type_name("I/N")
        ->group(farm);
    // One --join takes one or more names, and their order is kept: it is the order of the joined
    // frames.
    app.add_option("--join", o.join,
                   "join the segments' videos (or --out folders), in order, into --video FILE (or --out "
                   "DIR), with the music of the whole range muxed once")
        ->type_name("SEGMENT...")
        ->expected(1, -1)
        ->group(farm);
    app.add_flag("-y,--overwrite", o.overwrite,
                 "replace an existing video, and clear a folder of an earlier capture's frames")
        ->group(write);
    app.add_flag("-n,--no-overwrite", o.noOverwrite,
                 "never replace or clear anything (the default "
                 "without -y, said in scripts)")
        ->group(write);
    app.add_option("--log", o.log, "one line per written frame: frame file, show time, order, row, scene")
        ->type_name("FILE");
    app.add_flag("--quiet", o.quiet, "no progress line");
    app.footer(
        "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops at the end of the frame being rendered and keeps what is "
        "done: the frames so far with a music.wav of the same length, and a playable video of them. An "
        "existing video, or a folder holding frames, is replaced only with -y.\n"
        "Exit status: 0 done, 1 the show failed, 2 bad options or an output that cannot be written, "
        "130, 143 or 129 stopped by SIGINT, SIGTERM or SIGHUP.");
    // A value given twice: the last one counts, as scripts that add to a command line expect.
    for (CLI::Option* option : app.get_options())
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // This has to follow the general rule, which would otherwise keep just the last tag or
    // segment. These three collect values from every mention.
    for (const char* name : {"--metadata", "--encoder-option", "--join"})
        app.get_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    status = cli.parse(argc, const_cast<char**>(argv));
    if (status >= 0) return parseResult::handled;
    if (argc <= 1) {
        error = app.help();
        return parseResult::noOutput;
    }
    // Counts mentions rather than testing for text, so that an option given an empty value is
    // still checked: --fps "" is an error, not the default.
    auto given = [&](const char* name) { return app.count(name) > 0; };
    // A 64-bit landing place for wholeNumber; the limits passed with it keep the later casts to
    // int exact.
    std::int64_t value = 0;
    if (given("--fps") && !parseFrameRate(fps, o.fps)) {
        error = "--fps wants a rate from 1 to 1000 frames per second (60, 30000/1001, 29.97), not \"" + fps +
                "\"";
        return parseResult::bad;
    }
    if (given("--start-number") &&
        !wholeNumber("--start-number", startNumber, 0, 1000000000, o.startNumber, error))
        return parseResult::bad;
    if (given("--keyint")) {
        if (!wholeNumber("--keyint", keyint, 1, 100000, value, error)) return parseResult::bad;
        o.keyint = static_cast<int>(value);
    }
    // The title becomes an ordinary tag, in front of the others, and so goes through the same
    // KEY=VALUE check.
    if (given("--title")) o.metadata.insert(o.metadata.begin(), "title=" + title);
    for (const std::vector<std::string>* list : {&o.metadata, &o.encoderOptions})
        for (const std::string& pair : *list) {
            // The first equals sign splits the pair, so the value may be empty or hold more of
            // them: artist= and comment=a=b pass, =x does not.
            const std::size_t equals = pair.find('=');
            if (equals == 0 || equals == std::string::npos) {
                error = std::string(list == &o.metadata ? "--metadata" : "--encoder-option") +
                        " wants KEY=VALUE, not \"" + pair + "\"";
                return parseResult::bad;
            }
        }
    if (given("--segment")) {
        const std::size_t slash = segment.find('/');
        std::int64_t index = 0, parts = 0;
        // A missing slash is tested first, before its position is used. 3/8 gives part 3 of 8; 0/8
        // and 9/8 fail.
        if (slash == std::string::npos || !parseInteger(segment.substr(0, slash), index) ||
            !parseInteger(segment.substr(slash + 1), parts) || parts < 1 || parts > 100000 || index < 1 ||
            index > parts) {
            error = "--segment wants I/N with I from 1 to N (N at most 100000), not \"" + segment + "\"";
            return parseResult::bad;
        }
        o.segment = static_cast<int>(index);
        o.segments = static_cast<int>(parts);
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
            const std::size_t comma = stills.find(',', start);
            // Without a further comma the rest of the text is taken. 1,,2 and a trailing comma
            // give an empty item, which parseNumber refuses.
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
        if (!wholeNumber("--crf", crf, 0, 63, value, error)) return parseResult::bad;
        o.crf = static_cast<int>(value);
    }
    if (given("--supersample")) {
        if (!wholeNumber("--supersample", supersample, 1, 4, value, error)) return parseResult::bad;
        o.supersample = static_cast<int>(value);
    }
    if (given("--motion-blur")) {
        if (!wholeNumber("--motion-blur", motionBlur, 1, 64, value, error)) return parseResult::bad;
        o.motionBlur = static_cast<int>(value);
    }
    if (given("--shutter")) {
        // Zero is refused because all sub-frames would fall on one instant; 1 is the full frame
        // interval.
        if (!parseNumber(shutter, o.shutter) || o.shutter <= 0 || o.shutter > 1) {
            error = "--shutter wants a fraction of the frame interval above 0 and at most 1, not \"" +
                    shutter + "\"";
            return parseResult::bad;
        }
    }

    // Caught here because the later checks read an empty name as an option not given.
    if (given("--out") && o.outDir.empty()) {
        error = "--out wants a directory";
        return parseResult::bad;
    }
    if (given("--video") && o.video.empty()) {
        error = "--video wants a file name";
        return parseResult::bad;
    }
    // Negative stands for not given in both fields, as rangeCount relies on.
    if (o.seconds >= 0 && o.frames >= 0) {
        error = "give --seconds or --frames, not both";
        return parseResult::bad;
    }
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
    // With fewer than two sub-frames there is no span for the shutter to set.
    if (given("--shutter") && o.motionBlur < 2) {
        error = "--shutter sets the span of --motion-blur's sub-frames; give --motion-blur N too";
        return parseResult::bad;
    }
    // Size and factor passed their own limits, yet together they can still be too large: 8192
    // times 4 is 32768 pixels a side.
    if (o.renderWidth() > maxRenderSide || o.renderHeight() > maxRenderSide) {
        error = "--supersample " + std::to_string(o.supersample) + " at " + std::to_string(o.width) + "x" +
                std::to_string(o.height) + " renders " + std::to_string(o.renderWidth()) + "x" +
                std::to_string(o.renderHeight()) + ", more than the " + std::to_string(maxRenderSide) +
                " pixels a side the device draws";
        return parseResult::bad;
    }
    if (o.overwrite && o.noOverwrite) {
        error = "give -y (overwrite) or -n (never overwrite), not both";
        return parseResult::bad;
    }
    if (o.segments > 0 && !o.stills.empty()) {
        error = "--segment splits a range of frames; it does not go with --stills";
        return parseResult::bad;
    }
    // With at least one frame per part no segment comes out empty. This needs the rate and range
    // options parsed above, as rangeCount computes from them.
    if (o.segments > o.rangeCount()) {
        error = "--segment " + segment + ": the range has " + std::to_string(o.rangeCount()) +
                " frames, fewer than the " + std::to_string(o.segments) + " parts";
        return parseResult::bad;
    }
    // The comparison of the two tests is true when both targets are given or neither, so exactly
    // one passes.
    if (!o.join.empty() &&
        (o.segments > 0 || !o.stills.empty() || o.dryRun || (!o.video.empty()) == (!o.outDir.empty()))) {
        error = "--join SEGMENT... writes one --video FILE or one --out DIR; it does not go with --segment, "
                "--stills or --dry-run";
        return parseResult::bad;
    }
    // A --title counts here too, having been put into metadata.
    if (o.video.empty() &&
        (o.keyint > 0 || !o.metadata.empty() || !o.pixelFormat.empty() || !o.audioCodec.empty() ||
         !o.audioBitrate.empty() || !o.encoderOptions.empty() || !o.format.empty())) {
        error = "--keyint, --title, --metadata, --pix-fmt, --audio-codec, --audio-bitrate, --encoder-option "
                "and --format choose how --video is encoded; give --video too";
        return parseResult::bad;
    }
    if (o.outDir.empty() && o.video.empty() && !o.dryRun) {
        error = app.help();
        return parseResult::noOutput;
    }
    return parseResult::ok;
}

std::string frameRate::text() const {
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// Reads a fraction, a decimal or a whole number into a fraction in lowest terms; rate changes only
// on success. All three spellings meet in the shared range checks at the end.
bool parseFrameRate(const std::string& text, frameRate& rate) {
    std::int64_t num = 0, den = 1;
    const std::size_t slash = text.find('/');
    const std::size_t dot = text.find('.');
    if (slash != std::string::npos) {
        if (!parseInteger(text.substr(0, slash), num) || !parseInteger(text.substr(slash + 1), den))
            return false;
    } else if (dot != std::string::npos) {
        // A decimal: exact, unless it is how N*1000/1001 is written (to two or three places).
        const std::string whole = text.substr(0, dot), places = text.substr(dot + 1);
        // At most six places, so the scale stays at a million or less. Both sides of the dot need
        // digits: 30. and .5 fail.
        if (places.empty() || places.size() > 6 || !parseInteger(whole, num) ||
            places.find_first_not_of("0123456789") != std::string::npos)
            return false;
        std::int64_t scale = 1;
        for (std::size_t i = 0; i < places.size(); ++i)
            scale *= 10;
        // 29.97 becomes 2997 over 100.
        num = num * scale + std::stoll(places);
        den = scale;
        // Finds the N whose N*1000/1001 lies nearest: 2997/100 gives (2999997 + 50000) / 100000 =
        // 30.
        const std::int64_t broadcast = (num * 1001 + den * 500) / (den * 1000); // N, rounded
        // Other lengths stay exact decimals: 59.9 is 599/10 and 29.9700 is 2997/100.
        if (places.size() >= 2 && places.size() <= 3 && broadcast > 0) {
            const double ntsc = broadcast * 1000.0 / 1001.0;
            // Accepted when the broadcast rate rounded to the same places gives the typed digits.
            // 30000/1001 is 29.97003, or 2997 hundredths, so 29.97 becomes 30000/1001; 29.50 does
            // not match and stays 59/2.
            if (std::llround(ntsc * static_cast<double>(den)) == num) {
                num = broadcast * 1000;
                den = 1001;
            }
        }
    } else if (!parseInteger(text, num)) {
        return false;
    }
    // Bounding both terms first keeps 1000 * den far inside 64 bits, and refusing zero rules out a
    // rate without a value.
    if (num <= 0 || den <= 0 || num > 1000000000 || den > 1000000000) return false;
    const std::int64_t divisor = std::gcd(num, den);
    num /= divisor;
    den /= divisor;
    if (num > 1000 * den || num < den) return false; // from 1 to 1000 frames per second
    rate = frameRate{num, den};
    return true;
}

// Rounds to the nearest frame: 10.01 s at 60 frames per second is 600.6, so frame 601.
std::int64_t captureOptions::rangeFirst() const {
    return static_cast<std::int64_t>(std::llround(from * fps.value()));
}

std::int64_t captureOptions::rangeCount() const {
    // An explicit frame count wins; otherwise the length in seconds decides, songSeconds by
    // default.
    if (frames >= 0) return frames;
    const double length = seconds >= 0 ? seconds : songSeconds;
    // The lower bound of 1 lets --seconds 0 still render one frame.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(length * fps.value())));
}

std::int64_t captureOptions::firstFrame() const {
    std::int64_t first = rangeFirst(), count = rangeCount();
    // first and count start as the whole range and are narrowed to one part when --segment was
    // given.
    if (segments > 0) segmentFrames(rangeFirst(), rangeCount(), segment, segments, first, count);
    return first;
}

// Repeats the split of firstFrame, so the two describe the same part.
std::int64_t captureOptions::frameCount() const {
    std::int64_t first = rangeFirst(), count = rangeCount();
    if (segments > 0) segmentFrames(rangeFirst(), rangeCount(), segment, segments, first, count);
    return count;
}

// Each part ends where the next begins, so parts meet without gap or overlap and differ by at most
// one frame. 10 frames in 3 parts start at 0, 3 and 6 and hold 3, 3 and 4.
void segmentFrames(std::int64_t rangeFirst, std::int64_t rangeCount, int index, int parts,
                   std::int64_t& first, std::int64_t& count) {
    // Multiplying before dividing is what spreads the remainder; dividing first would drop the
    // last frames.
    const std::int64_t begin = (index - 1) * rangeCount / parts, end = index * rangeCount / parts;
    first = rangeFirst + begin;
    count = end - begin;
}

// Rounds to the nearest sample, halves upward, by adding half the divisor; both terms are doubled
// so that this half stays an integer. Frame 1 at 30000/1001 is 1471.47, so 1471; frame 2 is
// 2942.94, so 2943.
std::int64_t frameSample(std::int64_t frame, frameRate fps) {
    // Exact in 128 bits: frame * 44100 * den overflows 64 bits for long renders at odd rates.
    const __int128 twice = static_cast<__int128>(2) * frame * sampleRate * fps.den + fps.num;
    return static_cast<std::int64_t>(twice / (2 * static_cast<__int128>(fps.num)));
}

// Rounds up, so the time is never before the frame's exact start and turning it back into a frame
// by rounding down gives the same number. Frame 1 at 60 per second is 16666667 ns; 16666666 would
// still lie in frame 0.
std::int64_t frameNanoseconds(std::int64_t frame, frameRate fps) {
    const __int128 ns = static_cast<__int128>(frame) * 1000000000 * fps.den;
    return static_cast<std::int64_t>((ns + fps.num - 1) / fps.num);
}

// Rounds up as frameNanoseconds does: sample 1 is at 22675.7 ns, so 22676.
std::int64_t sampleNanoseconds(std::int64_t sample) {
    return (sample * 1000000000 + sampleRate - 1) / sampleRate;
}

// Sub-frame i starts i/n of the way through the open shutter, so the last one stays short of its
// end. With 4 sub-frames, shutter 0.5 and 60 frames per second the offsets are 0, 2083333, 4166667
// and 6250000 ns, within 8333333.
std::int64_t subframeNanoseconds(std::int64_t frame, int i, int n, double shutter, frameRate fps) {
    if (i == 0) return frameNanoseconds(frame, fps);
    return frameNanoseconds(frame, fps) +
           std::llround(i * shutter * 1e9 / (static_cast<double>(n) * fps.value()));
}
