// The capture's command line, its frame and sample arithmetic, its picture filter, the video formats,
// and its PNG and WAV files.
#include "framewriter.h"
#include "musicfile.h"
#include "options.h"
#include "picture.h"
#include "png/pngfile.h"
#include "progress.h"
#include "videoformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
// Feeds the capture's building blocks small inputs and compares the results with values worked out
// beforehand. Command lines go through parse into a captureOptions; the outcome is a parseResult
// with either a text in error or printed output and an exit status. Timing, segment and filter
// tests check plain arithmetic, format tests search the ffmpeg arguments as text, and the WAV and
// PNG tests write real files and read them back. lastStatus is the only variable the tests share:
// parse hands it to each call, and it is read only after parseResult::handled.
int lastStatus = -1;

// Takes the words by value, so the program name can go in front as argv[0] without changing the
// caller's list.
parseResult parse(std::vector<const char*> words, captureOptions& options, std::string& error) {
    words.insert(words.begin(), "zanthopia-capture");
    return parseCaptureOptions(static_cast<int>(words.size()), words.data(), options, error, lastStatus);
}

// The multiplication copies v into red, green and blue, and alpha is opaque: 77 is 0x4D and gives
// 0xFF4D4D4D. v must lie in 0 to 255, or it spills into the next channel.
std::uint32_t grey(int v) {
    return 0xFF000000u | static_cast<std::uint32_t>(v) * 0x010101u;
}
// Sets three fields and leaves the others at their defaults. A crf of -1 means that none was asked
// for: lossless .mkv accepts it but refuses 20.
encodingChoice pick(bool lossless, int crf, const char* preset) {
    encodingChoice c;
    c.lossless = lossless;
    c.crf = crf;
    c.preset = preset;
    return c;
}
// Reads the lowest byte only. That is enough for pictures built with grey, whose three colour
// channels are equal.
int blue(std::uint32_t word) {
    return static_cast<int>(word & 0xFF);
}
} // namespace

TEST(captureOptions, nothingToWriteAsksForUsage) {
    captureOptions o;
    std::string error;
    EXPECT_EQ(parse({}, o, error), parseResult::noOutput);
    EXPECT_EQ(parse({"--fps", "30"}, o, error), parseResult::noOutput);
    EXPECT_NE(error.find("--motion-blur"), std::string::npos) << "the help lists the options: " << error;
    // A fresh captureOptions for each parse, so no value from an earlier command line can affect
    // the next one.
    captureOptions h;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse({"--help"}, h, error), parseResult::handled);
    const std::string help = testing::internal::GetCapturedStdout();
    // Help and malformed words both end as handled; the status separates them, 0 here and 2 in the
    // rejection test.
    EXPECT_EQ(lastStatus, 0);
    EXPECT_NE(help.find("Usage: zanthopia-capture (--out DIR | --video FILE | --dry-run)"), std::string::npos)
        << help;
    // --dry-run counts as something to do, so the same defaults that gave noOutput above now
    // parse, and can be checked.
    captureOptions d;
    ASSERT_EQ(parse({"--dry-run"}, d, error), parseResult::ok) << error;
    EXPECT_EQ(d.fps, (frameRate{60, 1}));
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 600);
    // Without a range the whole song is captured: about 211.59 s x 60 is 12695 frames after
    // rounding.
    EXPECT_EQ(d.frameCount(), std::llround(songSeconds * 60));
    EXPECT_NEAR(songSeconds, 211.59, 0.01);
}

TEST(captureOptions, readsEveryOption) {
    captureOptions o;
    std::string error;
    ASSERT_EQ(
        parse({"--fps",         "30",    "--size",    "640x480", "--from", "27.66",      "--seconds",     "2",
               "--video",       "a.mkv", "--quiet",   "--log",   "f.txt",  "--lossless", "--supersample", "3",
               "--motion-blur", "4",     "--shutter", "0.25"},
              o, error),
        parseResult::ok)
        << error;
    EXPECT_EQ(o.fps, (frameRate{30, 1}));
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    // The render size is the output size times the supersampling factor: 640 x 3 = 1920 and 480 x
    // 3 = 1440.
    EXPECT_EQ(o.renderWidth(), 1920);
    EXPECT_EQ(o.renderHeight(), 1440);
    EXPECT_EQ(o.firstFrame(), 830); // 27.66 s at 30 fps, rounded
    EXPECT_EQ(o.frameCount(), 60);
    EXPECT_EQ(o.video, "a.mkv");
    EXPECT_TRUE(o.outDir.empty()); // a video alone writes no PNG files
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.lossless);
    EXPECT_EQ(o.motionBlur, 4);
    EXPECT_DOUBLE_EQ(o.shutter, 0.25);
    EXPECT_EQ(o.log, "f.txt");

    // Needs its own command line because --frames and --seconds exclude each other. It also covers
    // the --name=value spelling.
    captureOptions f;
    ASSERT_EQ(
        parse({"--frames=7", "--out", "x", "--crf", "23", "--preset", "slow", "--video", "v.mp4"}, f, error),
        parseResult::ok)
        << error;
    EXPECT_EQ(f.frameCount(), 7);
    EXPECT_EQ(f.crf, 23);
    EXPECT_EQ(f.preset, "slow");
    // Parsed separately too, since --stills cannot be combined with a range option such as --from.
    captureOptions s;
    ASSERT_EQ(parse({"--stills", "1,27.7,176.5", "--out", "x"}, s, error), parseResult::ok) << error;
    EXPECT_EQ(s.stills, (std::vector<double>{1, 27.7, 176.5}));
}

TEST(captureOptions, rejectsBadInputWithAReason) {
    // Rows that begin with --out x already name an output, so their refusal has to come from the
    // words after it and not from noOutput. A new row should likewise hold one mistake only, or it
    // no longer shows which rule refused it.
    const std::vector<std::vector<const char*>> bad = {
        {"--out", "x", "--fps"},
        {"--out", "x", "--fps", "0"},
        {"--out", "x", "--fps", "12.5.1"},
        {"--out", "x", "--fps", "30000/0"},
        {"--out", "x", "--fps", "1001/1000000"}, // below 1 frame per second
        {"--out", "x", "--segment", "5/4"},
        {"--out", "x", "--segment", "0/4"},
        {"--out", "x", "--frames", "3", "--segment", "1/4"}, // fewer frames than parts
        {"--out", "x", "--segment", "1/2", "--stills", "3"},
        {"--out", "x", "-y", "-n"},
        {"--out", "x", "--keyint", "48"}, // without --video
        {"--video", "a.mp4", "--metadata", "novalue"},
        {"--join", "a.mkv", "b.mkv"}, // into nothing
        {"--join", "a.mkv", "--video", "j.mkv", "--segment", "1/2"},
        {"--out", "x", "--size", "640"},
        {"--out", "x", "--size", "8x8"},
        {"--out", "x", "--size", "axb"},
        {"--out", "x", "--from", "-1"},
        {"--out", "x", "--seconds", "nan"},
        {"--out", "x", "--frames", "0"},
        {"--out", "x", "--frames", "1", "--seconds", "2"},
        {"--out", "x", "--stills", "1,,2"},
        {"--out", "x", "--stills", "3", "--from", "2"},
        {"--out", "x", "--supersample", "5"},
        {"--out", "x", "--supersample", "4", "--size", "8000x600"}, // 32000 pixels wide
        {"--out", "x", "--motion-blur", "65"},
        {"--out", "x", "--motion-blur", "2", "--shutter", "0"},
        {"--out", "x", "--motion-blur", "2", "--shutter", "1.5"},
        {"--out", "x", "--shutter", "0.5"}, // without --motion-blur
        {"--out", "x", "--crf", "20"},      // without --video
        {"--out", "x", "--lossless"},
        {"--dry-run", "--out", "x"},
        {"--out", ""},
        {"--out", "x", "--bogus"},
    };
    for (const auto& words : bad) {
        captureOptions o;
        std::string error;
        // Malformed words are reported by the shared command line itself (status 2), values and
        // combinations by the capture (one line in error).
        testing::internal::CaptureStderr();
        const parseResult result = parse(words, o, error);
        const std::string printed = testing::internal::GetCapturedStderr();
        // Either way of refusing is accepted here, but ok and noOutput fail in the else branch, so
        // a row that starts to parse is noticed.
        if (result == parseResult::handled) {
            // Without this check a row that merely printed the help would pass, because that is
            // handled as well.
            EXPECT_EQ(lastStatus, 2) << words[2];
            EXPECT_NE(printed.find("zanthopia-capture: "), std::string::npos) << words[2];
        } else {
            EXPECT_EQ(result, parseResult::bad) << words[2];
            EXPECT_FALSE(error.empty()) << words[2];
        }
    }
}

TEST(captureTiming, framesAndMusicSamplesFollowTheRationalRate) {
    struct row {
        const char* text;
        frameRate rate;
    };
    // The usual short decimals stand for exact fractions: 29.97 must become 30000/1001, not
    // 2997/100, or long captures would drift from the music. Other decimals are taken literally,
    // 12.5 as 25/2, and 48/2 must compare equal to 24/1.
    const row rates[] = {{"60", {60, 1}},
                         {"29.97", {30000, 1001}},
                         {"23.976", {24000, 1001}},
                         {"59.94", {60000, 1001}},
                         {"30000/1001", {30000, 1001}},
                         {"12.5", {25, 2}},
                         {"48/2", {24, 1}},
                         {"25.00", {25, 1}}};
    for (const row& r : rates) {
        frameRate parsed;
        ASSERT_TRUE(parseFrameRate(r.text, parsed)) << r.text;
        EXPECT_EQ(parsed, r.rate) << r.text;
    }
    // One frame with the music sample and the time in nanoseconds that belong to it. The sample is
    // rounded to nearest and the time is rounded up.
    struct sample {
        frameRate rate;
        std::int64_t frame, music, ns;
    };
    // round(k * 44100 * den / num) and ceil(k * 1e9 * den / num), worked out by hand.
    const sample samples[] = {
        {{60, 1}, 1, 735, 16666667},
        {{24, 1}, 1, 1838, 41666667}, // 1837.5 rounds up
        {{24, 1}, 2, 3675, 83333334},
        {{30000, 1001}, 1, 1471, 33366667}, // 1471.47
        {{30000, 1001}, 30000, 44144100, 1001000000000},
        {{24000, 1001}, 3, 5518, 125125000},                 // 5518.0125
        {{60000, 1001}, 1269500, 934015583, 21179491666667}, // 934015582.5
    };
    for (const sample& s : samples) {
        EXPECT_EQ(frameSample(s.frame, s.rate), s.music) << s.rate.text() << " frame " << s.frame;
        EXPECT_EQ(frameNanoseconds(s.frame, s.rate), s.ns) << s.rate.text() << " frame " << s.frame;
        // The device has played at least all but the rounded-up sample by the frame's time.
        const std::int64_t played = frameNanoseconds(s.frame, s.rate) * 44100 / 1000000000;
        // One sample of slack is needed where frameSample rounded up. Frame 1 at 24 fps starts at
        // 41666667 ns, by which 1837 whole samples have played, while its sample is 1838. At 60
        // fps both are 735.
        EXPECT_GE(played, s.music - 1);
        EXPECT_LE(played, s.music);
        // The time of a sample must be rounded up, so that converting it back does not lose the
        // sample: 735 samples last 16666666.67 ns, and 16666666 ns would convert back to 734.
        EXPECT_GE(sampleNanoseconds(s.music) * 44100 / 1000000000, s.music);
    }
}

TEST(captureSegments, coverTheRangeOnceInOrder) {
    struct row {
        std::int64_t first, count;
        int parts;
    };
    // The cases cover a remainder (12695 = 4 x 3173 + 3), exactly one frame per part (7 in 7), a
    // range that does not start at 0, and many parts of a large count.
    for (const row r : {row{0, 12695, 4}, row{3420, 7, 7}, row{100, 10, 3}, row{0, 1000001, 97}}) {
        std::int64_t next = r.first;
        for (int i = 1; i <= r.parts; ++i) {
            std::int64_t first = 0, count = 0;
            // Parts are numbered from 1, as in --segment 1/4.
            segmentFrames(r.first, r.count, i, r.parts, first, count);
            // Each part has to start exactly where the one before ended. With the check on the end
            // after the loop, this rules out gaps, overlaps and lost frames when the parts are
            // joined.
            EXPECT_EQ(first, next) << i << "/" << r.parts;
            EXPECT_GE(count, r.count / r.parts);
            // Part lengths differ by one frame at most: 10 frames in 3 parts give lengths of 3 or
            // 4.
            EXPECT_LE(count, r.count / r.parts + 1);
            next = first + count;
        }
        EXPECT_EQ(next, r.first + r.count);
    }
    captureOptions o;
    std::string error;
    ASSERT_EQ(
        parse({"--fps", "30", "--from", "10", "--seconds", "4", "--segment", "2/3", "--out", "x"}, o, error),
        parseResult::ok)
        << error;
    // firstFrame and frameCount already describe the chosen part and not the whole range: 10 s x
    // 30 is 300, 4 s are 120 frames, so each third has 40 and the second starts at 340.
    EXPECT_EQ(o.firstFrame(), 340); // frames 300 .. 419, the second third
    EXPECT_EQ(o.frameCount(), 40);
}

TEST(captureTiming, subFramesSpanTheShutterInsideTheirFrame) {
    struct row {
        frameRate fps;
        int n;
        double shutter;
    };
    for (const row r : {row{{60, 1}, 4, 0.5}, row{{30, 1}, 2, 1.0}, row{{24, 1}, 64, 1.0},
                        row{{60, 1}, 3, 0.1}, row{{30000, 1001}, 5, 0.5}}) {
        // The late frame checks that rounding stays within bounds far from the start, not just
        // near time zero.
        for (std::int64_t frame : {0, 5, 12000}) {
            const std::int64_t start = frameNanoseconds(frame, r.fps);
            // The first sub-frame falls exactly on the frame's own time, so turning motion blur on
            // does not shift the picture against the music.
            EXPECT_EQ(subframeNanoseconds(frame, 0, r.n, r.shutter, r.fps), start);
            std::int64_t previous = start;
            for (int i = 1; i < r.n; ++i) {
                const std::int64_t t = subframeNanoseconds(frame, i, r.n, r.shutter, r.fps);
                EXPECT_GT(t, previous);
                // Sub-frames are shutter / n of a frame apart. At 60 fps with 4 sub-frames and
                // shutter 0.5 that is 0.5e9 / 240 = 2083333 ns; the tolerance of 1 ns is for
                // rounding to whole nanoseconds.
                EXPECT_NEAR(static_cast<double>(t - start), i * r.shutter * 1e9 / (r.n * r.fps.value()), 1.0);
                previous = t;
            }
            // Holds even for a fully open shutter, because the last sub-frame lies at (n - 1) / n
            // of it: with n = 2 and shutter 1.0, halfway through the frame. Reaching the next
            // frame's time would break the rising order of times.
            EXPECT_LT(previous, frameNanoseconds(frame + 1, r.fps))
                << "the last sub-frame stays in its frame";
        }
    }
}

TEST(captureFilter, withoutSupersamplingOrBlurThePictureIsUnchanged) {
    // The arguments are output width, output height, supersampling factor and sub-frames per
    // picture.
    frameFilter filter(3, 2, 1, 1);
    // The alpha bytes differ on purpose: with nothing to average, whole words must come through,
    // including the top byte.
    const std::vector<std::uint32_t> render = {0xFF102030, 0x80FFFFFF, 0x00000000,
                                               0xFF000001, 0x12345678, 0xFFFEFDFC};
    filter.add(render);
    std::vector<std::uint32_t> out;
    filter.take(out);
    EXPECT_EQ(out, render);
}

TEST(captureFilter, subFramesAreAveragedAndRounded) {
    // Three sub-frames make one picture, so add is called three times before each take.
    frameFilter filter(2, 1, 1, 3);
    filter.add({grey(0), grey(255)});
    filter.add({grey(10), grey(255)});
    filter.add({grey(21), grey(0)});
    std::vector<std::uint32_t> out;
    filter.take(out);
    EXPECT_EQ(blue(out[0]), 10); // 31 / 3 = 10.33
    // (255 + 255 + 0) / 3 is exactly 170.
    EXPECT_EQ(blue(out[1]), 170);
    EXPECT_EQ(out[0] >> 24, 255u);
    // The next frame starts afresh.
    filter.add({grey(3), grey(3)});
    filter.add({grey(3), grey(3)});
    filter.add({grey(3), grey(3)});
    filter.take(out);
    // If take left the old sums in place, this pixel would be (31 + 9) / 3 = 13.
    EXPECT_EQ(blue(out[0]), 3);
}

TEST(captureFilter, supersamplingSmoothsAHardEdgeWithATent) {
    // A black left half and a white right half at 2x: 4 output pixels from 8 render pixels.
    // The tent (weights 1 3 3 1 over 4 render pixels) makes the two pixels at the edge grey, the
    // outer ones keep their colour; a flat colour stays exactly flat.
    for (int k : {2, 3, 4}) {
        const int w = 4, h = 2;
        frameFilter filter(w, h, k, 1);
        // The render is k times larger in both directions, so it holds w x k x h x k pixels: 8 x 4
        // = 32 at 2x.
        std::vector<std::uint32_t> render(static_cast<std::size_t>(w * k) * h * k);
        for (int y = 0; y < h * k; ++y)
            for (int x = 0; x < w * k; ++x)
                render[static_cast<std::size_t>(y) * w * k + x] = grey(x < w * k / 2 ? 0 : 255);
        filter.add(render);
        std::vector<std::uint32_t> out;
        filter.take(out);
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* row = out.data() + y * w;
            EXPECT_EQ(blue(row[0]), 0) << k;
            EXPECT_GT(blue(row[1]), 0) << k;
            EXPECT_LT(blue(row[1]), 64) << k; // most of its tent lies on the black side
            // The two edge pixels mirror each other, so their exact values add up to 255, and
            // rounding must keep that: at 2x they are 31.875 and 223.125, giving 32 + 223.
            EXPECT_EQ(blue(row[1]) + blue(row[2]), 255) << k;
            EXPECT_EQ(blue(row[3]), 255) << k;
        }
        // Reuses the same filter, so this also shows that the edge picture is gone. The tent of
        // the border pixels reaches past the picture, and 77 must still come back there.
        std::fill(render.begin(), render.end(), grey(77));
        filter.add(render);
        filter.take(out);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint32_t v) { return v == grey(77); })) << k;
    }
    // At 2x the weights are exactly 1 3 3 1 / 8: pixel 1 sees render pixels 1..4 = 0 0 255 255.
    frameFilter two(4, 1, 2, 1);
    std::vector<std::uint32_t> render(16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            render[static_cast<std::size_t>(y) * 8 + x] = grey(x < 4 ? 0 : 255);
    two.add(render);
    std::vector<std::uint32_t> out;
    two.take(out);
    EXPECT_EQ(blue(out[1]), 32); // 255 / 8 = 31.9
}

TEST(captureFormats, eachContainerGetsItsCodecs) {
    struct row {
        const char* file;
        bool lossless;
        const char* muxer;
        const char* video;
        const char* audio;
        bool even;
    };
    // The second row has a dot in its directory and an upper-case extension: only the last
    // extension may count, in either case.
    const row rows[] = {
        {"a.mp4", false, "mp4", "libx264", "aac", true},
        {"dir.v/A.MKV", false, "matroska", "libx264", "flac", true},
        {"a.mkv", true, "matroska", "ffv1", "flac", false},
        {"a.webm", false, "webm", "libvpx-vp9", "libopus", true},
        {"a.mov", false, "mov", "prores_ks", "pcm_s16le", false}, // 4:2:2: only the width even
    };
    for (const row& r : rows) {
        videoFormat f;
        std::string error;
        ASSERT_TRUE(chooseVideoFormat(r.file, pick(r.lossless, -1, ""), f, error)) << r.file << error;
        EXPECT_EQ(f.muxer, r.muxer) << r.file;
        EXPECT_EQ(f.videoEncoder, r.video) << r.file;
        EXPECT_EQ(f.audioEncoder, r.audio) << r.file;
        EXPECT_EQ(f.evenSize, r.even) << r.file;
        // The encoder name must stay the second word of the video arguments; putting another
        // option in front of it breaks this check.
        EXPECT_EQ(f.video[1], r.video) << r.file;
    }
    videoFormat f;
    std::string error;
    ASSERT_TRUE(chooseVideoFormat("a.mp4", pick(false, 30, "veryslow"), f, error)) << error;
    // Joined with spaces, so that neighbouring words, and with them their order, can be searched
    // for as one phrase.
    const std::string args = [&] {
        std::string all;
        for (const std::string& a : f.video)
            all += a + " ";
        return all;
    }();
    EXPECT_NE(args.find("-preset veryslow -crf 30"), std::string::npos) << args;
}

TEST(captureFormats, publishingChoicesReachFfmpeg) {
    // Every word is followed by a space, also the last one. That lets a row look for "-g 12 "
    // without matching "-g 120 ".
    auto words = [](const videoFormat& f) {
        std::string all;
        for (const auto* list : {&f.video, &f.audio, &f.output})
            for (const std::string& a : *list)
                all += a + " ";
        return all;
    };
    struct row {
        const char* file;
        encodingChoice choice;
        std::vector<std::string> says; // in the arguments
        bool even, evenWidth;
    };
    // Two seconds at 29.97 fps are 59.94 frames, and the row expects a keyframe distance of 59, so
    // the value is rounded down.
    encodingChoice ntsc;
    ntsc.fps = 29.97;
    // Overrides the defaults of .mkv. The audio codec has to change along with the bitrate, since
    // flac refuses one, as the next test shows.
    encodingChoice chosen;
    chosen.keyint = 12;
    chosen.pixelFormat = "yuv444p10le";
    chosen.audioCodec = "libopus";
    chosen.audioBitrate = "256k";
    chosen.metadata = {"title=Zanthopia", "artist=us"};
    chosen.encoderOptions = {"tune=animation"};
    // The output name "-" has no extension to choose a format by, so the container must be given;
    // without it the name is refused.
    encodingChoice stream;
    stream.container = "webm";
    const row rows[] = {
        {"a.mp4",
         ntsc,
         {"-g 59 ", "-colorspace bt709", "-color_primaries bt709", "-color_trc bt709", "-color_range tv",
          "out_color_matrix=bt709", "+faststart"},
         true,
         false},
        {"a.mkv",
         chosen,
         {"-g 12 ", "-pix_fmt yuv444p10le", "-c:a libopus -b:a 256k", "-metadata title=Zanthopia",
          "-metadata artist=us", "-tune animation"},
         false,
         false},
        {"a.mov",
         {},
         {"-color_trc bt709", "prores_metadata=color_primaries=bt709", "-pix_fmt yuv422p10le"},
         false,
         true},
        {"-", stream, {"libvpx-vp9", "-g 120 "}, true, false},
    };
    for (const row& r : rows) {
        videoFormat f;
        std::string error;
        ASSERT_TRUE(chooseVideoFormat(r.file, r.choice, f, error)) << r.file << ": " << error;
        const std::string all = words(f);
        for (const std::string& word : r.says)
            EXPECT_NE(all.find(word), std::string::npos) << r.file << " lacks " << word << ": " << all;
        // Which sizes must be even follows from the chroma layout: 4:2:0 halves it in both
        // directions, 4:2:2 only across, so only the width matters, and 4:4:4 not at all.
        EXPECT_EQ(f.evenSize, r.even) << r.file;
        EXPECT_EQ(f.evenWidth, r.evenWidth) << r.file;
    }
    videoFormat lossless;
    std::string error;
    ASSERT_TRUE(chooseVideoFormat("a.mkv", pick(true, -1, ""), lossless, error));
    EXPECT_EQ(words(lossless).find("bt709"), std::string::npos) << "RGB is stored as it is";
    EXPECT_TRUE(lossless.streams);
}

TEST(captureFormats, refusesWhatAFormatCannotDo) {
    // says is a piece of the expected message, so a row passes only if it is refused for the
    // intended reason.
    struct row {
        const char* file;
        encodingChoice choice;
        const char* says;
    };
    const row rows[] = {
        {"a.gif", {}, "known ones are .mp4"},
        {"noextension", {}, "no extension"},
        {"a.mp4", pick(true, -1, ""), "go in .mkv"},
        {"a.mov", pick(false, 20, ""), "no constant quality"},
        {"a.mkv", pick(true, 20, ""), "no constant quality"},
        {"a.mp4", pick(false, 52, ""), "from 0 to 51"},
        {"a.webm", pick(false, -1, "fast"), "realtime, good, best"},
        {"a.mkv", pick(true, -1, "fast"), "does not apply"},
    };
    // Unlike ntsc in the test above, this one sets a pixel format and leaves fps alone.
    encodingChoice ntsc;
    ntsc.pixelFormat = "yuv444p";
    encodingChoice keyint;
    keyint.keyint = 10;
    // Asks for aac, which .webm must refuse while naming the codec it does take.
    encodingChoice opus;
    opus.audioCodec = "aac";
    encodingChoice flacRate;
    flacRate.audioBitrate = "256k";
    encodingChoice stream;
    stream.container = "avi";
    const row more[] = {
        {"a.mov", ntsc, "--pix-fmt for ProRes"},
        {"a.mov", keyint, "every frame is a keyframe"},
        {"a.webm", opus, "--audio-codec for .webm is one of libopus"},
        {"a.mkv", flacRate, "flac, which is lossless"},
        {"-", stream, "--format avi is not a known container"},
        {"-", {}, "no extension"},
    };
    std::vector<row> all(std::begin(rows), std::end(rows));
    all.insert(all.end(), std::begin(more), std::end(more));
    for (const row& r : all) {
        videoFormat f;
        std::string error;
        EXPECT_FALSE(chooseVideoFormat(r.file, r.choice, f, error)) << r.file;
        EXPECT_NE(error.find(r.says), std::string::npos) << r.file << ": " << error;
    }
}

TEST(captureMusicFile, keepsExactlyTheFramesAskedForAndLeavesNoTemporaryFile) {
    // The process id keeps test programs running at the same time apart; the count of directory
    // entries below relies on nobody else writing here.
    const std::string dir = ::testing::TempDir() + "capture_music_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/music.wav";
    std::vector<std::int16_t> samples;
    // Stereo pairs of i and -i, so a value read back tells both its position and its channel.
    for (int i = 0; i < 100; ++i) {
        samples.push_back(static_cast<std::int16_t>(i));
        samples.push_back(static_cast<std::int16_t>(-i));
    }
    std::string error;
    {
        musicFile music;
        ASSERT_TRUE(music.open(path, error)) << error;
        ASSERT_TRUE(music.append(samples.data(), 60, error)) << error;
        // append counts sample frames, while the pointer moves in single values: 60 frames of two
        // channels are 120 values.
        ASSERT_TRUE(music.append(samples.data() + 120, 40, error)) << error;
        // A 44-byte header and 100 frames of 4 bytes each.
        EXPECT_EQ(music.bytes(), 44u + 400u);
        ASSERT_TRUE(music.finish(90, error)) << error; // the frames kept end at sample frame 90
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    ASSERT_EQ(wav.size(), 44u + 360u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // WAV numbers are little-endian. The size field has four bytes, but 90 x 4 = 360 fits in the
    // lower two.
    EXPECT_EQ(wav[40] | wav[41] << 8, 360); // the data size
    // Frame 89 is the last one kept. Its left value starts at byte 44 + 4 x 89 = 400.
    EXPECT_EQ(static_cast<std::int16_t>(wav[44 + 4 * 89] | wav[45 + 4 * 89] << 8), 89);
    { // abandoned: no file at all
        // Goes out of scope without finish, and the destructor must then remove whatever was
        // written.
        musicFile music;
        ASSERT_TRUE(music.open(dir + "/other.wav", error)) << error;
        music.append(samples.data(), 10, error);
    }
    // Only music.wav may remain; a leftover temporary file or other.wav would raise the count to
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}),
              1);
    std::filesystem::remove_all(dir);
}

TEST(capturePng, writesRgbRowsFromTheTop) {
    capturedFrame frame;
    frame.width = 2;
    frame.height = 2;
    // 0xAARRGGBB: red, green / blue, white.
    frame.pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    const std::string path = ::testing::TempDir() + frameFileName(3);
    EXPECT_EQ(frameFileName(3), "frame_000003.png");
    std::string error;
    ASSERT_TRUE(writePng(path, frame, error)) << error;

    pngfile::decoded image;
    // Asks for RGB, so each pixel comes back as three bytes and alpha plays no part in the
    // comparison.
    ASSERT_TRUE(pngfile::readFile(path, image, error, pngfile::readAs::rgb)) << error;
    const std::vector<std::uint8_t>& rgb = image.pixels;
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
    // A failed write must return false and name both the path and the system's reason.
    EXPECT_FALSE(writePng("/nonexistent-dir/x.png", frame, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png: No such file or directory"), std::string::npos) << error;
}

TEST(captureProgress, showsFrameTimeSceneRateTimeLeftAndSize) {
    // 600 - 120 = 480 frames are left, which at 40 per second take 12 s, shown as 0:12.
    progressState s;
    s.done = 120;
    s.total = 600;
    s.showTime = 29.98;
    s.scene = 1;
    s.rate = 40;
    s.bytes = 23456789;
    EXPECT_EQ(progressText(s),
              "frame 120/600  show   29.98 s  scene 1 greetings    40.0 fps    0:12 left  23.5 MB");
    // At rate 0 no time left can be computed, so a placeholder has to appear instead of a division
    // by zero.
    s.rate = 0;
    EXPECT_NE(progressText(s).find("-:-- left"), std::string::npos);
    // 480 frames at 0.1 per second take 4800 s, enough to need the form with hours.
    s.rate = 0.1;
    EXPECT_NE(progressText(s).find("1:20:00 left"), std::string::npos);
    // A narrow terminal: the line stays shorter than it (it would wrap and stack), keeping the frame
    // count and the time left as long as they fit.
    s.rate = 40;
    struct row {
        int width;
        std::vector<std::string> keeps, drops;
    };
    // As the width shrinks, the scene name goes first, then the show time, then the rate, and the
    // time left last. At 10 columns even the frame count is cut, since "frame 120" already fills
    // the 9 that are allowed.
    const row widths[] = {
        {200, {"greetings", "29.98 s", "23.5 MB"}, {}},
        {80, {"frame 120/600", "0:12 left", "40.0 fps", "23.5 MB", "29.98 s"}, {"greetings"}},
        {60, {"frame 120/600", "0:12 left", "40.0 fps"}, {"greetings", "29.98"}},
        {36, {"frame 120/600", "0:12 left"}, {"greetings", "fps"}},
        {10, {"frame 120"}, {"left"}},
    };
    for (const row& r : widths) {
        const std::string line = progressText(s, r.width);
        EXPECT_LT(static_cast<int>(line.size()), r.width) << r.width << ": " << line;
        for (const std::string& word : r.keeps)
            EXPECT_NE(line.find(word), std::string::npos) << r.width << ": " << line;
        for (const std::string& word : r.drops)
            EXPECT_EQ(line.find(word), std::string::npos) << r.width << ": " << line;
    }
    // Units step by 1000, not 1024, so 999 is the last value shown in plain bytes.
    EXPECT_EQ(sizeText(999), "999 B");
    EXPECT_EQ(sizeText(1500), "1.5 kB");
    // The suffix keeps the number unsigned: 2810000000 is beyond a signed 32-bit int.
    EXPECT_EQ(sizeText(2810000000u), "2.81 GB");
}
