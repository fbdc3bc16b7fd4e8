// The capture's command line, its frame and sample arithmetic, and its WAV and PNG files.
#include "framewriter.h"
#include "options.h"
#include "wavfile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {
bool parse(std::vector<const char*> words, captureOptions& options, std::string& error) {
    words.insert(words.begin(), "zanthopia-capture");
    return parseCaptureOptions(static_cast<int>(words.size()), words.data(), options, error);
}
} // namespace

TEST(captureOptions, defaultsAreOnePassAt60FpsInto800x600) {
    captureOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error)) << error;
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    EXPECT_EQ(o.outDir, "capture");
    EXPECT_EQ(o.firstFrame(), 0);
    EXPECT_EQ(o.frameCount(), std::llround(songSeconds * 60));
    EXPECT_NEAR(songSeconds, 211.59, 0.01);
}

TEST(captureOptions, readsEveryOption) {
    captureOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--fps", "30", "--size", "640x480", "--from", "27.66", "--seconds", "2", "--video",
                       "a.mp4", "--quiet", "--log", "f.txt"},
                      o, error))
        << error;
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.firstFrame(), 830); // 27.66 s at 30 fps, rounded
    EXPECT_EQ(o.frameCount(), 60);
    EXPECT_EQ(o.video, "a.mp4");
    EXPECT_TRUE(o.outDir.empty()); // a video alone writes no PNG files
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.log, "f.txt");

    captureOptions f;
    ASSERT_TRUE(parse({"--frames", "7", "--out", "x"}, f, error)) << error;
    EXPECT_EQ(f.frameCount(), 7);
    captureOptions s;
    ASSERT_TRUE(parse({"--stills", "1,27.7,176.5"}, s, error)) << error;
    EXPECT_EQ(s.stills, (std::vector<double>{1, 27.7, 176.5}));
}

TEST(captureOptions, rejectsBadInputWithAReason) {
    const std::vector<std::vector<const char*>> bad = {
        {"--fps"},
        {"--fps", "0"},
        {"--fps", "12.5"},
        {"--size", "640"},
        {"--size", "8x8"},
        {"--size", "axb"},
        {"--from", "-1"},
        {"--seconds", "nan"},
        {"--frames", "0"},
        {"--frames", "1", "--seconds", "2"},
        {"--stills", "1,,2"},
        {"--stills", "3", "--from", "2"},
        {"--bogus"},
    };
    for (const auto& words : bad) {
        captureOptions o;
        std::string error;
        EXPECT_FALSE(parse(words, o, error)) << words[0];
        EXPECT_FALSE(error.empty()) << words[0];
    }
}

TEST(captureTiming, everyFrameStartsOnItsExactMusicSample) {
    for (int fps : {24, 25, 30, 50, 60, 144}) {
        for (std::int64_t frame : {0, 1, 2, 7, 999, 12695, 108000}) {
            const std::int64_t ns = frameNanoseconds(frame, fps);
            // What a device clocked in nanoseconds has played by then, rounded down.
            const std::int64_t played = ns * 44100 / 1000000000;
            EXPECT_EQ(played, frameSample(frame, fps)) << fps << " fps, frame " << frame;
            EXPECT_EQ(frameSample(frame, fps), frame * 44100 / fps);
        }
    }
}

TEST(captureWav, roundTripsAndCutsWithSilencePastTheEnd) {
    const std::string path = ::testing::TempDir() + "capture_roundtrip.wav";
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 100; ++i) {
        samples.push_back(static_cast<std::int16_t>(i));
        samples.push_back(static_cast<std::int16_t>(-i));
    }
    std::string error;
    ASSERT_TRUE(writeWav(path, samples.data(), 100, error)) << error;
    std::vector<std::int16_t> back;
    int rate = 0, channels = 0;
    ASSERT_TRUE(readWav(path, back, rate, channels, error)) << error;
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(back, samples);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 400u);

    const std::vector<std::int16_t> cut = cutFrames(back, 95, 10);
    ASSERT_EQ(cut.size(), 20u);
    EXPECT_EQ(cut[0], 95);
    EXPECT_EQ(cut[1], -95);
    EXPECT_EQ(cut[8], 99);
    EXPECT_EQ(cut[10], 0); // past the recording: silence
    EXPECT_FALSE(readWav(path + ".missing", back, rate, channels, error));
}

TEST(capturePng, writesRgbRowsFromTheTop) {
    capturedFrame frame;
    frame.width = 2;
    frame.height = 2;
    // B, G, R, A per pixel: red, green / blue, white.
    frame.bgra = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    const std::string path = ::testing::TempDir() + frameFileName(3);
    EXPECT_EQ(frameFileName(3), "frame_000003.png");
    std::string error;
    ASSERT_TRUE(writePng(path, frame, error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
    EXPECT_FALSE(writePng("/nonexistent-dir/x.png", frame, error));
}
