// The capture on both GL profiles: the same stills rendered on OpenGL 3.3 core and on OpenGL ES 3.0
// (ZANTHOPIA_GL=es3) agree within one level per channel on average.
#include "png/pngfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the external capture program twice, once per GL profile, and compares the resulting PNG
// stills byte by byte. The suite set-up does both runs once and leaves the directory, exit status,
// file names and stderr text in static members, which the tests only read. SetUp guards the tests:
// it skips when no run took place and fails when a run ended badly or logged the wrong number of
// stills. Stills are paired by index, so entry i of either file list belongs to stillTimes[i].
constexpr int width = 320, height = 240;
const double stillTimes[] = {10, 30, 56, 70, 100, 126, 150, 190};

struct picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
};

bool readPng(const fs::path& path, picture& out) {
    pngfile::decoded image;
    std::string ignored;
    if (!pngfile::readFile(std::string(path), image, ignored, pngfile::readAs::rgb)) return false;
    out.w = image.width;
    out.h = image.height;
    out.rgb = std::move(image.pixels);
    return true;
}

// A file that cannot be opened gives an empty string, so a missing log shows up later as a failed
// search.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct run {
    int status = -1;
    std::vector<std::string> files; // one per still, in order
    std::string log;                // the platform's diagnostic lines
};

// One capture of the stills with ZANTHOPIA_GL=profile into dir.
run capture(const fs::path& dir, const char* profile) {
    fs::create_directories(dir);
    std::string times;
    // The comma goes before each entry but the first: 10.000000,30.000000 and so on.
    for (double t : stillTimes)
        times += (times.empty() ? "" : ",") + std::to_string(t);
    // The assignments in front of the program name hold for this one command, so neither run
    // changes the environment of the other.
    const std::string command = std::string("ZANTHOPIA_GL=") + profile + " ZANTHOPIA_DEBUG=1 " +
                                ZANTHOPIA_CAPTURE + " --quiet --size " + std::to_string(width) + "x" +
                                std::to_string(height) + " --stills " + times + " --out " + dir.string() +
                                " --log " + (dir / "log.txt").string() + " 2>" +
                                (dir / "stderr.txt").string();
    run r;
    r.status = std::system(command.c_str());
    std::ifstream log(dir / "log.txt");
    std::string line;
    // The file name is the text before the first space; a line without one is kept whole, since
    // find then returns npos.
    while (std::getline(log, line))
        r.files.push_back(line.substr(0, line.find(' ')));
    r.log = slurp(dir / "stderr.txt");
    return r;
}

class profileStills : public ::testing::Test {
  protected:
    // Without a display dir stays empty, which is what SetUp and TearDownTestSuite test for.
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) return;
        dir = fs::temp_directory_path() / ("zanthopia-profiles-" + std::to_string(::getpid()));
        core = capture(dir / "core", "core");
        es = capture(dir / "es3", "es3");
    }
    static void TearDownTestSuite() {
        if (!dir.empty() && !std::getenv("ZANTHOPIA_KEEP_E2E")) fs::remove_all(dir);
    }
    // A fatal failure here keeps the test body from running, so the bodies can index files by
    // still number.
    void SetUp() override {
        if (dir.empty()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
        ASSERT_EQ(core.status, 0) << "core capture failed; see " << (dir / "core" / "stderr.txt");
        ASSERT_EQ(es.status, 0) << "ES capture failed; see " << (dir / "es3" / "stderr.txt");
        ASSERT_EQ(core.files.size(), std::size(stillTimes));
        ASSERT_EQ(es.files.size(), std::size(stillTimes));
    }
    static inline fs::path dir;
    static inline run core, es;
};

TEST_F(profileStills, eachRunUsedItsProfile) {
    EXPECT_NE(core.log.find("OpenGL 3.3 core device"), std::string::npos) << core.log;
    EXPECT_NE(es.log.find("OpenGL ES 3.0 device"), std::string::npos) << es.log;
}

TEST_F(profileStills, esStillsMatchCoreWithinOneLevelPerChannelOnAverage) {
    for (std::size_t i = 0; i < std::size(stillTimes); ++i) {
        picture a, b;
        ASSERT_TRUE(readPng(dir / "core" / core.files[i], a));
        ASSERT_TRUE(readPng(dir / "es3" / es.files[i], b));
        ASSERT_EQ(a.w, width);
        ASSERT_EQ(a.h, height);
        ASSERT_EQ(b.w, a.w);
        ASSERT_EQ(b.h, a.h);
        double sum[3] = {};
        int largest = 0;
        // The bytes run R, G, B, so p % 3 picks the channel.
        for (std::size_t p = 0; p < a.rgb.size(); ++p) {
            const int d = std::abs(int(a.rgb[p]) - int(b.rgb[p]));
            sum[p % 3] += d;
            largest = std::max(largest, d);
        }
        const double pixels = double(a.w) * a.h;
        char line[160];
        std::snprintf(line, sizeof line, "still %.0f s: mean difference R %.3f G %.3f B %.3f, largest %d",
                      stillTimes[i], sum[0] / pixels, sum[1] / pixels, sum[2] / pixels, largest);
        std::printf("%s\n", line);
        // Each channel has its own limit, so a tint in one is not averaged away by the others. At
        // 320x240 a mean of 1.0 is a sum of 76800; the largest difference is reported but not
        // limited.
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(sum[c] / pixels, 1.0) << line;
    }
}

} // namespace
