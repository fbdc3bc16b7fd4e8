// The whole show end to end through zanthopia-capture: frames at chosen show times against committed
// reference pictures, and properties that need no reference (symmetry, flash bands, the schedule).
#include "png/pngfile.h"
#include "show/scenemath.h"
#include "wav/wavfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int width = 160;
constexpr int height = 120;

struct picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
    }
};

bool readPng(const std::string& path, picture& out) {
    pngfile::decoded image;
    std::string ignored;
    if (!pngfile::readFile(std::string(path), image, ignored, pngfile::readAs::rgb)) return false;
    out.w = image.width;
    out.h = image.height;
    out.rgb = std::move(image.pixels);
    return true;
}

struct frameRecord {
    std::string file;
    double showTime;
    int order, row, scene;
};

// One capture run for the whole suite: single frames at these show times.
struct still {
    double t;
    const char* name;
};
const still stills[] = {
    {10.0, "title"},
    {27.55, "before_scene0"},
    {27.80, "scene0"},
    {40.0, "scene0_late"},
    {48.60, "before_scene2"},
    {48.85, "scene2"},
    {56.0, "scene2_mid"},
    {63.6, "scene6"},
    {70.0, "scene6_mid"},
    {85.0, "scene0_again"},
    {102.0, "credits_dark"},
    {112.70, "credits_flash"},
    {112.95, "greetings_flash"},
    {113.60, "greetings_calm"},
    {126.0, "greetings"},
    {150.0, "ending"},
    {170.0, "ending_order24"},
    {177.0, "ending_closing"},
    {400.0, "ending_looping"},
};

class showCapture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) return;
        dir = fs::temp_directory_path() / ("zanthopia-e2e-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::string times;
        for (const still& s : stills)
            times += (times.empty() ? "" : ",") + std::to_string(s.t);
        const std::string command = std::string(ZANTHOPIA_CAPTURE) + " --quiet --fps 20 --size " +
                                    std::to_string(width) + "x" + std::to_string(height) + " --stills " +
                                    times + " --out " + dir.string() + " --log " +
                                    (dir / "log.txt").string() + " 2>" + (dir / "stderr.txt").string();
        status = std::system(command.c_str());
        std::ifstream errors(dir / "stderr.txt");
        captureErrors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
        std::ifstream log(dir / "log.txt");
        frameRecord r;
        while (log >> r.file >> r.showTime >> r.order >> r.row >> r.scene)
            records.push_back(r);
    }
    static void TearDownTestSuite() {
        if (!dir.empty() && !std::getenv("ZANTHOPIA_KEEP_E2E")) fs::remove_all(dir);
    }
    void SetUp() override {
        if (dir.empty()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
        ASSERT_EQ(status, 0) << "capture failed: " << captureErrors;
        ASSERT_EQ(records.size(), std::size(stills));
    }
    static const frameRecord& record(const char* name) {
        for (std::size_t i = 0; i < std::size(stills); ++i)
            if (std::string(stills[i].name) == name) return records[i];
        throw std::runtime_error(name);
    }
    static picture frame(const char* name) {
        picture p;
        EXPECT_TRUE(readPng((dir / record(name).file).string(), p)) << name;
        return p;
    }

    static inline fs::path dir;
    static inline int status = -1;
    static inline std::string captureErrors; // what the capture wrote to stderr
    static inline std::vector<frameRecord> records;
};

// Mean over a row range of one channel.
double rowMean(const picture& p, int y0, int y1, int channel) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < p.w; ++x)
            sum += p.at(x, y)[channel];
    return sum / ((y1 - y0) * p.w);
}

// Mean absolute difference between a pixel and its mirror image, over rows [y0, y1). Direct3D
// samples the mirrored quarters half a texel off, so the mirror lands one pixel to either side of
// the exact one: the best of the shifts -1, 0 and 1 is taken.
double mirrorError(const picture& p, bool aboutVertical, int y0, int y1) {
    double best = 1e9;
    for (int shift = -1; shift <= 1; ++shift) {
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < p.w; ++x) {
                const int mx = aboutVertical ? p.w - 1 - x + shift : x;
                const int my = aboutVertical ? y : p.h - 1 - y + shift;
                if (mx < 0 || mx >= p.w || my < 0 || my >= p.h) continue;
                const std::uint8_t* a = p.at(x, y);
                const std::uint8_t* b = p.at(mx, my);
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(a[c] - b[c]);
                n += 3;
            }
        best = std::min(best, sum / n);
    }
    return best;
}

// The step in green and blue across the upper band's lower edge (row H/4).
double upperBandStep(const picture& p) {
    const int edge = p.h / 4;
    return (rowMean(p, edge - 2, edge, 1) + rowMean(p, edge - 2, edge, 2) - rowMean(p, edge, edge + 2, 1) -
            rowMean(p, edge, edge + 2, 2)) /
           2;
}

// The same across the lower band's upper edge (row 2H/3): the band is below it.
double lowerBandStep(const picture& p) {
    const int edge = (2 * p.h + 2) / 3; // the first row whose centre lies at or below 2H/3
    return (rowMean(p, edge, edge + 2, 1) + rowMean(p, edge, edge + 2, 2) - rowMean(p, edge - 2, edge, 1) -
            rowMean(p, edge - 2, edge, 2)) /
           2;
}

} // namespace

TEST_F(showCapture, eachFrameShowsTheSceneItsPositionSchedules) {
    const std::map<std::string, int> expected = {
        {"title", 3},           {"before_scene0", 3},  {"scene0", 0},         {"scene0_late", 0},
        {"before_scene2", 0},   {"scene2", 2},         {"scene2_mid", 2},     {"scene6", 6},
        {"scene6_mid", 6},      {"scene0_again", 0},   {"credits_dark", 5},   {"credits_flash", 5},
        {"greetings_flash", 1}, {"greetings_calm", 1}, {"greetings", 1},      {"ending", 4},
        {"ending_order24", 4},  {"ending_closing", 4}, {"ending_looping", 4},
    };
    for (std::size_t i = 0; i < std::size(stills); ++i) {
        const frameRecord& r = records[i];
        EXPECT_NEAR(r.showTime, stills[i].t, 0.03) << stills[i].name;
        EXPECT_EQ(r.scene, scheduledScene(r.order, r.row)) << stills[i].name;
        EXPECT_EQ(r.scene, expected.at(stills[i].name))
            << stills[i].name << " at order " << r.order << " row " << r.row;
    }
    EXPECT_EQ(record("ending_order24").order, 24);
    EXPECT_GE(record("ending_closing").order, 25);
    EXPECT_EQ(record("ending_looping").order, 29); // the song loops on its last order
}

TEST_F(showCapture, framesMatchTheirReferencePictures) {
    const fs::path references = ZANTHOPIA_E2E_REFERENCES;
    const bool update = std::getenv("ZANTHOPIA_UPDATE_REFERENCES") != nullptr;
    for (const still& s : stills) {
        const fs::path reference = references / (std::string(s.name) + ".png");
        const fs::path captured = dir / record(s.name).file;
        if (update) {
            fs::copy_file(captured, reference, fs::copy_options::overwrite_existing);
            continue;
        }
        picture want, got;
        ASSERT_TRUE(readPng(reference.string(), want))
            << reference << " is missing; ZANTHOPIA_UPDATE_REFERENCES=1 writes the references";
        ASSERT_TRUE(readPng(captured.string(), got)) << captured;
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        // Rasterisers differ in coverage and rounding along edges: compare the mean difference
        // and the share of pixels that differ a lot.
        double sum = 0;
        int far = 0;
        for (std::size_t i = 0; i < got.rgb.size(); ++i) {
            const int d = std::abs(got.rgb[i] - want.rgb[i]);
            sum += d;
            if (d > 64) ++far;
        }
        EXPECT_LT(sum / got.rgb.size(), 4.0) << s.name;
        EXPECT_LT(static_cast<double>(far) / got.rgb.size(), 0.02) << s.name;
    }
}

TEST_F(showCapture, titleAndEndingAreMirroredAboutBothAxes) {
    // The title: no flash band before the first music event; its two text lines cross the middle
    // rows, which are left out.
    const picture title = frame("title");
    const int textTop = static_cast<int>(height * 0.28), textBottom = static_cast<int>(height * 0.72);
    EXPECT_LT(mirrorError(title, true, 0, textTop), 1.5);
    EXPECT_LT(mirrorError(title, true, textBottom, height), 1.5);
    EXPECT_LT(mirrorError(title, false, 0, textTop), 1.5);
    // The ending before the closing texts: the full-width flash bands keep the left-right mirror;
    // top to bottom only the rows that neither band reaches are compared.
    const picture ending = frame("ending");
    EXPECT_LT(mirrorError(ending, true, 0, height), 1.5);
    EXPECT_LT(mirrorError(ending, false, height / 3 + 1, height / 2), 1.5);
    // And a scene that is not mirrored is not.
    EXPECT_GT(mirrorError(frame("scene6_mid"), true, 0, height), 3.0);
}

TEST_F(showCapture, flashBandsFollowTheMusicEventsForHalfASecond) {
    // No event from order 14 up to row 123 of order 15; then rows 124 of pattern 10 (order 15)
    // and 0 of pattern 11 (order 16); then none until order 17.
    EXPECT_LT(std::abs(upperBandStep(frame("credits_dark"))), 12);
    EXPECT_GT(upperBandStep(frame("credits_flash")), 40);
    EXPECT_GT(upperBandStep(frame("greetings_flash")), 30);
    EXPECT_LT(std::abs(upperBandStep(frame("greetings_calm"))), 12);
    // Both clocks restart at the two matching rows of one event, so both bands show.
    EXPECT_LT(std::abs(lowerBandStep(frame("credits_dark"))), 12);
    EXPECT_GT(lowerBandStep(frame("credits_flash")), 40);
    EXPECT_GT(lowerBandStep(frame("greetings_flash")), 30);
    EXPECT_LT(std::abs(lowerBandStep(frame("greetings_calm"))), 12);
}

namespace {
bool readWavSamples(const fs::path& path, std::vector<std::int16_t>& samples) {
    wavfile::format shape;
    std::string ignored;
    return wavfile::readFile(path.string(), samples, shape, ignored);
}

int capture(const std::string& arguments, const fs::path& errors) {
    return std::system(
        (std::string(ZANTHOPIA_CAPTURE) + " --quiet --size 64x48 " + arguments + " 2>" + errors.string())
            .c_str());
}

bool haveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("SDL_VIDEODRIVER");
}
} // namespace

TEST(captureMusic, aLaterStartCutsTheSameSamplesAsARunFromTheBeginning) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    const fs::path dir = fs::temp_directory_path() / ("zanthopia-e2e-music-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_EQ(capture("--fps 10 --seconds 3 --out " + (dir / "whole").string(), dir / "whole.txt"), 0);
    ASSERT_EQ(capture("--fps 10 --from 2.1 --seconds 0.9 --out " + (dir / "late").string(), dir / "late.txt"),
              0);
    std::vector<std::int16_t> whole, late;
    ASSERT_TRUE(readWavSamples(dir / "whole" / "music.wav", whole));
    ASSERT_TRUE(readWavSamples(dir / "late" / "music.wav", late));
    EXPECT_EQ(whole.size(), 3u * 44100 * 2);
    ASSERT_EQ(late.size(), 39690u * 2); // 9 frames of 4410 samples
    EXPECT_TRUE(std::equal(late.begin(), late.end(), whole.begin() + 2 * 92610))
        << "frame 21 starts at sample 92610";
    int loud = 0;
    for (std::int16_t s : whole)
        loud += std::abs(s) > 1000;
    EXPECT_GT(loud, 1000) << "the music is not silent";
    // Numbered by their place in the show: frames 21 to 29.
    EXPECT_FALSE(fs::exists(dir / "late" / "frame_000020.png"));
    EXPECT_TRUE(fs::exists(dir / "late" / "frame_000021.png"));
    EXPECT_TRUE(fs::exists(dir / "late" / "frame_000029.png"));
    EXPECT_FALSE(fs::exists(dir / "late" / "frame_000030.png"));
    fs::remove_all(dir);
}

TEST(captureVideo, writesAVideoWithMusicThroughFfmpeg) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fs::temp_directory_path() / ("zanthopia-e2e-video-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path video = dir / "show.mp4";
    ASSERT_EQ(capture("--fps 10 --seconds 1 --video " + video.string(), dir / "errors.txt"), 0);
    const std::string probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " +
                              video.string() + " > " + (dir / "streams.txt").string();
    ASSERT_EQ(std::system(probe.c_str()), 0);
    std::ifstream streams(dir / "streams.txt");
    std::string all((std::istreambuf_iterator<char>(streams)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("video"), std::string::npos) << all;
    EXPECT_NE(all.find("audio"), std::string::npos) << all;
    fs::remove_all(dir);
}

TEST(captureVideo, withoutFfmpegSaysSoAndWritesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("zanthopia-e2e-noffmpeg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A PATH with the shell's tools but no ffmpeg.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_symlink("/bin/sh", bin / "sh");
    const std::string command = "PATH=" + bin.string() + " " + ZANTHOPIA_CAPTURE + " --video " +
                                (dir / "show.mp4").string() + " 2>" + (dir / "errors.txt").string();
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    std::ifstream errors(dir / "errors.txt");
    const std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("needs ffmpeg"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "show.mp4"));
    fs::remove_all(dir);
}

TEST(showWithoutDisplay, saysWhyOnStandardErrorAndEndsWithOne) {
    const fs::path errors =
        fs::temp_directory_path() / ("zanthopia-e2e-nodisplay-" + std::to_string(::getpid()));
    // No X11, no Wayland, no driver asked for by name: nothing could show the dialog. A hang would
    // be ended by timeout (status 124).
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 " +
                                std::string(ZANTHOPIA_SHOW) + " 2>" + errors.string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Message: auto throw(logic)"), std::string::npos) << text;
    fs::remove(errors);
}
