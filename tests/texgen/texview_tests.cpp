// texview as a user runs it: PNG output per channel choice, errors with exit status 2 and no file.
#include <gtest/gtest.h>
#include <png.h>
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

result texview(const std::string& arguments) {
    const fs::path log =
        fs::temp_directory_path() / ("texview_test_output_" + std::to_string(::getpid()) + ".txt");
    const std::string command = std::string(TEXVIEW_PATH) + " " + arguments + " > " + log.string() + " 2>&1";
    const int raw = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(log);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

struct pngImage {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
};

pngImage readPng(const fs::path& path) {
    pngImage image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(png.format));
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) image.pixels.clear();
    return image;
}

class TexviewTest : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("texview_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

// Program 2, as one quoted argument and as several words, with and without spaces and 0x.
const char programHex[] = "\"1e 00 45 46 db 03 17\" 1E009980 0x1e 0x00 \"A3 80\" 00";

TEST_F(TexviewTest, WritesTheImageForEachChannelChoice) {
    std::vector<std::uint8_t> expected(256 * 1024);
    runTexProgram(blobDetailTexProgram, expected.data(), 1024);
    struct choice {
        const char* option;
        int channels;
        std::vector<int> offsets; // byte offsets in B, G, R, A pixels, in PNG channel order
    };
    const choice choices[] = {
        {"", 3, {2, 1, 0}},      {"--channel rgb", 3, {2, 1, 0}}, {"--channel all", 4, {2, 1, 0, 3}},
        {"--channel r", 1, {2}}, {"--channel=g", 1, {1}},         {"--channel b", 1, {0}},
        {"--channel a", 1, {3}},
    };
    for (const auto& c : choices) {
        const fs::path out = dir / "out.png";
        const auto r = texview(std::string(c.option) + " " + programHex + " " + out.string());
        ASSERT_EQ(r.status, 0) << c.option << ": " << r.output;
        EXPECT_EQ(r.output, "");
        const auto image = readPng(out);
        ASSERT_EQ(image.width, 256) << c.option;
        ASSERT_EQ(image.height, 256);
        ASSERT_EQ(image.channels, c.channels) << c.option;
        ASSERT_EQ(image.pixels.size(), std::size_t(256 * 256 * c.channels));
        int mismatches = 0;
        for (int i = 0; i < 256 * 256; ++i)
            for (int k = 0; k < c.channels; ++k)
                mismatches += image.pixels[std::size_t(i) * c.channels + k] !=
                              expected[std::size_t(i) * 4 + c.offsets[k]];
        EXPECT_EQ(mismatches, 0) << c.option;
        fs::remove(out);
    }
}

TEST_F(TexviewTest, RejectsBadInputWithStatus2AndWritesNothing) {
    const fs::path out = dir / "bad.png";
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
        {"--channel x 00000000 " + out.string(),
         "texview: unknown channel 'x' (use r, g, b, a, rgb or all)\n"},
        {"--frobnicate 00000000 " + out.string(), "texview: unknown option --frobnicate (see --help)\n"},
        {"00000000 " + (dir / "missing" / "x.png").string(),
         "texview: cannot write " + (dir / "missing" / "x.png").string() + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto r = texview(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_EQ(r.output, c.message) << c.arguments;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "no partial files left behind";
    const auto noArguments = texview("");
    EXPECT_EQ(noArguments.status, 2);
    EXPECT_NE(noArguments.output.find("usage: texview"), std::string::npos);
}

TEST_F(TexviewTest, Help) {
    for (const char* option : {"--help", "-h"}) {
        const auto r = texview(option);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output.rfind("usage: texview [--channel r|g|b|a|rgb|all] HEX... out.png", 0), 0u)
            << r.output;
    }
}

} // namespace
