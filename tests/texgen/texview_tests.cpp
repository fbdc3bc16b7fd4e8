// texview as a user runs it: PNG output per channel choice, errors with exit status 2 and no file.
#include "png/pngfile.h"
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "texgen/showprograms.h"
#include "texgen/texprogram.h"

namespace {

namespace fs = std::filesystem;

struct result {
    int status;
    std::string output; // stdout and stderr together
};

// Runs the program through the shell, so `arguments` is shell text: quotes group words into one
// argument, and a test may add its own pipe or `<` redirect.
result texview(const std::string& arguments) {
    // The process id keeps test processes running at the same time from sharing a log. The log
    // lies beside the fixture's directory, not in it, because one test requires that directory to
    // be empty at its end.
    const fs::path log =
        fs::temp_directory_path() / ("texview_test_output_" + std::to_string(::getpid()) + ".txt");
    // The redirects come last, so after a pipe they bind to the last command: with `- | tee
    // piped.png` the log receives what tee prints, and the status is tee's.
    const std::string command = std::string(TEXVIEW_PATH) + " " + arguments + " > " + log.string() + " 2>&1";
    const int raw = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(log);
    // std::system returns a wait status, which must be decoded to get the exit code. -1 stands for
    // a shell that did not exit normally and so matches no status expected here.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

// The zero defaults are what a failed read looks like: the tests assert the width before they
// index `pixels`, so an unreadable file stops them there.
struct pngImage {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
};

// The file's pixels in its own channels (none when it cannot be read).
pngImage readPng(const fs::path& path) {
    pngfile::decoded d;
    std::string error;
    if (!pngfile::readFile(path.string(), d, error)) return {};
    return {d.width, d.height, d.storedChannels, std::move(d.pixels)};
}

// Gives each test a fresh directory and deletes it with its contents afterwards, also when an
// ASSERT leaves the test body early. Tests in one process run one after another, so the process id
// is enough to make the name unique.
class TexviewTest : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("texview_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

// Program 2, as one quoted argument and as several words, with and without spaces and 0x.
const char programHex[] = "\"1e 00 45 46 db 03 17\" 1E009980 0x1e 0x00 \"A3 80\" 00";

// Runs the same program twice, in-process from its byte array and through the command line from
// hex text, and compares the pixels. That covers the hex parsing as well as the channel choice.
TEST_F(TexviewTest, WritesTheImageForEachChannelChoice) {
    // 256 rows at a pitch of 1024 bytes, which is 256 pixels of 4 bytes with no padding.
    std::vector<std::uint8_t> expected(256 * 1024);
    runTexProgram(blobDetailTexProgram, expected.data(), 1024);
    struct choice {
        const char* option;
        int channels;
        std::vector<int> offsets; // byte offsets in B, G, R, A pixels, in PNG channel order
    };
    // No option must give the same picture as `--channel rgb`, and an option's value may follow a
    // space or an equals sign.
    const choice choices[] = {
        {"", 3, {2, 1, 0}},      {"--channel rgb", 3, {2, 1, 0}}, {"--channel r", 1, {2}},
        {"--channel=g", 1, {1}}, {"--channel b", 1, {0}},         {"--channel a", 1, {3}},
    };
    for (const auto& c : choices) {
        const fs::path out = dir / "out.png";
        const auto r = texview(std::string(c.option) + " " + programHex + " " + out.string());
        ASSERT_EQ(r.status, 0) << c.option << ": " << r.output;
        // Success must be silent on both streams, since the log collects stdout and stderr.
        EXPECT_EQ(r.output, "");
        const auto image = readPng(out);
        ASSERT_EQ(image.width, 256) << c.option;
        ASSERT_EQ(image.height, 256);
        ASSERT_EQ(image.channels, c.channels) << c.option;
        ASSERT_EQ(image.pixels.size(), std::size_t(256 * 256 * c.channels));
        int mismatches = 0;
        // Pixel i starts at i * channels in the PNG and at i * 4 in the texture. For i = 1 in rgb,
        // PNG byte 3 (red) is compared with texture byte 4 + 2 = 6.
        for (int i = 0; i < 256 * 256; ++i)
            for (int k = 0; k < c.channels; ++k)
                mismatches += image.pixels[std::size_t(i) * c.channels + k] !=
                              expected[std::size_t(i) * 4 + c.offsets[k]];
        EXPECT_EQ(mismatches, 0) << c.option;
        // Without this, a run that wrote nothing could pass on the previous choice's picture.
        fs::remove(out);
    }
}

// The picture for each layout: which program, how many tiles, which channel offsets land where.
TEST_F(TexviewTest, AllChannelsTilesAndTheShowsPrograms) {
    struct layoutCase {
        std::string arguments;
        const std::uint8_t* program;
        int tiles;
        bool panels; // --channel all: R G / B A grey panels, each labelled
        int channels;
        std::vector<int> offsets;
    } cases[] = {
        {"--channel all " + std::string(programHex), blobDetailTexProgram, 1, true, 1, {}},
        {"--tile 3 " + std::string(programHex), blobDetailTexProgram, 3, false, 3, {2, 1, 0}},
        {"--show blob-detail", blobDetailTexProgram, 1, false, 3, {2, 1, 0}},
        {"--show=sprite --channel a --tile=2", spriteTexProgram, 2, false, 1, {3}},
        {"--show surface --channel all --tile 2", surfaceTexProgram, 2, true, 1, {}},
        {"--show displacement --channel g", displacementTexProgram, 1, false, 1, {1}},
    };
    for (const layoutCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::vector<std::uint8_t> texture(256 * 1024);
        runTexProgram(c.program, texture.data(), 1024);
        const fs::path out = dir / "out.png";
        const auto r = texview(c.arguments + " " + out.string());
        ASSERT_EQ(r.status, 0) << r.output;
        const auto image = readPng(out);
        // Panels double the side after tiling: 2 tiles with panels give 256 * 2 * 2 = 1024.
        const int size = 256 * c.tiles * (c.panels ? 2 : 1);
        ASSERT_EQ(image.width, size);
        ASSERT_EQ(image.height, size);
        ASSERT_EQ(image.channels, c.channels);
        int mismatches = 0, labelOn = 0, labelOff = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int span = 256 * c.tiles;
                // Panels are numbered row by row, and each holds the full set of tiles. With 2
                // tiles, span is 512, so x = 600, y = 700 falls in panel 3 (alpha) at px = 88, py
                // = 188.
                const int panel = c.panels ? (y / span) * 2 + x / span : 0;
                const int px = x % span, py = y % span;
                const std::uint8_t* got = &image.pixels[(std::size_t(y) * size + x) * c.channels];
                // The label covers the texture here, so these pixels are left out of the
                // comparison and only pure white and pure black are counted, summed over the four
                // panels.
                if (c.panels && px < 30 && py < 30) { // the label's corner
                    labelOn += got[0] == 255;
                    labelOff += got[0] == 0;
                    continue;
                }
                // The remainder by 256 folds every tile onto the one texture: px = 300, py = 5
                // reads texel (5 * 256 + 44) * 4 = 5296.
                const std::size_t texel = (std::size_t(py % 256) * 256 + px % 256) * 4;
                const std::vector<int> offsets =
                    c.panels ? std::vector<int>{std::vector<int>{2, 1, 0, 3}[panel]} : c.offsets;
                for (int k = 0; k < c.channels; ++k)
                    mismatches += got[k] != texture[texel + offsets[k]];
            }
        EXPECT_EQ(mismatches, 0);
        if (c.panels) {
            EXPECT_GT(labelOn, 4 * 40) << "four white letters";
            EXPECT_GT(labelOff, 4 * 100) << "on black boxes";
        }
        fs::remove(out);
    }
}

// `-` as the last argument sends the PNG to stdout; as the program argument it reads the hex text
// from stdin. Both routes must give the pixels of the plain file run.
TEST_F(TexviewTest, StandardOutputAndInput) {
    const fs::path file = dir / "file.png", piped = dir / "piped.png", fromStdin = dir / "stdin.png";
    ASSERT_EQ(texview(std::string(programHex) + " " + file.string()).status, 0);
    ASSERT_EQ(texview(std::string(programHex) + " - | tee " + piped.string()).status, 0);
    ASSERT_EQ(texview("- " + fromStdin.string() + " < " + (dir / "hex.txt").string()).status,
              2); // no file yet
    { std::ofstream(dir / "hex.txt") << "1e 00 45 46 db 03 17 1E009980 0x1e 0x00 A3 80 00\n"; }
    // The stream above is closed at the end of its braces, so the text is on disk before the shell
    // opens the file.
    ASSERT_EQ(texview("- " + fromStdin.string() + " < " + (dir / "hex.txt").string()).status, 0);
    const auto a = readPng(file), b = readPng(piped), c = readPng(fromStdin);
    // Needed for the two comparisons below: three failed reads would give three empty, equal pixel
    // vectors.
    EXPECT_EQ(a.width, 256);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.pixels, c.pixels);
}

TEST_F(TexviewTest, RejectsBadInputWithStatus2AndWritesNothing) {
    const fs::path out = dir / "bad.png";
    // Byte positions in the messages count from 0, character positions from 1: in `00 0g` the g is
    // character 5, while the fourth program byte is byte 3.
    const struct {
        std::string arguments, message;
    } cases[] = {
        {"\"13 00 00 00\" " + out.string(), "texview: byte 0: opcode 19 is not an operator\n"},
        {"\"00 00 00 80\" " + out.string(), "texview: byte 3: reference to cache slot 0, not stored yet\n"},
        {"\"0c 18 55\" " + out.string(),
         "texview: byte 3: the program ends inside the red tree (node at byte 0)\n"},
        {"\"00 0g 00 00\" " + out.string(), "texview: 'g' at character 5 is not a hex digit\n"},
        {"\"00 00 00 00 ,\" " + out.string(), "texview: ',' at character 13 is not a hex digit\n"},
        {"\"  \" " + out.string(), "texview: no program bytes given\n"},
        {"\"00 00 0\" " + out.string(),
         "texview: hex digit '0' at character 7 has no partner (bytes are two digits)\n"},
        {"--channel x 00000000 " + out.string(), "texview: --channel: unknown channel 'x' (use r, g, b, a, "
                                                 "rgb or all)\nTry 'texview --help' for more "
                                                 "information.\n"},
        {"--frobnicate 00000000 " + out.string(),
         "texview: unknown option --frobnicate\nTry 'texview --help' for more information.\n"},
        {"--tile 9 00000000 " + out.string(),
         "texview: --tile: not a number from 1 to 8: 9\nTry 'texview --help' for more information.\n"},
        {"--tile 1.5 00000000 " + out.string(),
         "texview: --tile: not a whole number: 1.5\nTry 'texview --help' for more information.\n"},
        {"--show teapot " + out.string(),
         "texview: --show: teapot not in {blob-detail,displacement,sprite,surface}\nTry 'texview "
         "--help' for more "
         "information.\n"},
        {"--show sprite 00000000 " + out.string(), "texview: --show and program bytes exclude each other\n"},
        {"00000000 " + (dir / "missing" / "x.png").string(),
         "texview: cannot write " + (dir / "missing" / "x.png").string() + ": No such file or directory\n"},
    };
    // The whole output is compared, so an extra line fails too. Bad option names and values add
    // the `--help` hint; faults in the hex text, the program or the output path do not.
    for (const auto& c : cases) {
        const auto r = texview(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(r.output, c.message) << c.arguments;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    // Wider than the check on `out` in the loop: it also catches files under other names and a
    // created `missing` directory.
    EXPECT_TRUE(fs::is_empty(dir)) << "no partial files left behind";
    const auto noArguments = texview("");
    EXPECT_EQ(noArguments.status, 2);
    EXPECT_EQ(noArguments.output, "texview: no output file (see --help)\n");
}

TEST_F(TexviewTest, Help) {
    for (const char* option : {"--help", "-h"}) {
        const auto r = texview(option);
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match only at the very start, so this tests a prefix and
        // leaves the rest of the help text free to change.
        EXPECT_EQ(
            r.output.rfind(
                "Usage: texview [OPTIONS] HEX... OUT.png\n   or: texview [OPTIONS] --show NAME OUT.png\n", 0),
            0u)
            << r.output;
    }
}

} // namespace
