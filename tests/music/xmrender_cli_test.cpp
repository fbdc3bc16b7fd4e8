// xmrender as a user runs it: help, --info, a render to WAV, and the failures (one line naming the
// file and the reason, exit status 2, no output file left).
#include "loopingsong.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Each test starts the built program through run() and judges it by exit status, combined output
// and the files it leaves. The fixture gives every test a fresh directory holding one generated
// song, and path() turns names in it into full paths for the command line. The expected times and
// sizes follow from that song's rows at 44,100 frames a second, so a change to the song changes
// them too.
struct result {
    int status;
    std::string out; // stdout and stderr
};

result run(const std::string& arguments) {
    // The shell splits the arguments at blanks, which lets one string carry several. popen reads
    // only stdout, so stderr is merged into it for the message checks.
    std::string command = std::string(XMRENDER) + " " + arguments + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    result r{-1, ""};
    if (!p) return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    // Read until end of file before pclose: a program with more output than the pipe holds would
    // otherwise be cut off.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0)
        r.out.append(buffer.data(), n);
    int status = pclose(p);
    // A program ended by a signal has no exit status. It gives -1, like a failed popen, which
    // matches neither the 0 nor the 2 the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class XmrenderCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("xmrender-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        write(dir / "song.xm", xmw::writeXm(xmw::loopingSong()));
    }
    void TearDown() override { fs::remove_all(dir); }
    static void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any program opens it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(XmrenderCli, HelpAndInfo) {
    result help = run("--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 matches only at the very start, so nothing may be printed before the
    // usage text.
    EXPECT_EQ(help.out.rfind("Usage: xmrender", 0), 0u) << help.out;

    result info = run("--info " + path("song.xm"));
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find(
                  "name:          untitled\ntracker:       xmwriter\nversion:       1.04, header size 276"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("channels:      2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("order list:    0 1 0"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("tempo:         125 BPM"), std::string::npos) << info.out;
    // A row is 6 ticks x 882 frames (0.12 s): order 0 (16 rows), order 1 (8 rows), order 2 (16
    // rows), then back to the restart at order 1.
    EXPECT_NE(info.out.find("order   1  pattern   1  0:01.920"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("order   2  pattern   0  0:02.880"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("loops at:      0:04.800"), std::string::npos) << info.out;
}

TEST_F(XmrenderCli, RendersUntilTheSongLoopsOrForAGivenLength) {
    struct renderCase {
        const char* options;
        std::uintmax_t frames;
    };
    // 40 rows x 6 ticks x 882 frames = 211,680, the 4.8 s at which the song loops; 1.5 s x 44,100
    // = 66,150.
    const renderCase cases[] = {{"", 211680}, {"--seconds 1.5", 66150}};
    for (const renderCase& c : cases) {
        result r = run(std::string(c.options) + " " + path("song.xm") + " " + path("out.wav"));
        EXPECT_EQ(r.status, 0) << r.out;
        // A 44-byte WAV header, then 4 bytes a frame: two 16-bit channels. The second, shorter
        // render must replace the first file, not just overwrite its beginning.
        EXPECT_EQ(fs::file_size(dir / "out.wav"), 44 + 4 * c.frames) << c.options;
        EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
    }
}

TEST_F(XmrenderCli, FailuresNameTheFileAndLeaveNothing) {
    write(dir / "text.xm", std::vector<std::uint8_t>(100, 'x'));
    std::vector<std::uint8_t> wide(400, 0);
    const char sig[] = "Extended Module: ";
    // 17 characters, without the terminating null. The signature and the channel count are the
    // only bytes set, so the file gets past the signature check and fails on its channels.
    std::copy(sig, sig + 17, wide.begin());
    wide[68] = 40; // 40 channels
    write(dir / "wide.xm", wide);
    struct failure {
        std::string arguments, message;
    };
    // Messages are matched as substrings, so the system's own reason after "cannot be read: " is
    // left open.
    const failure cases[] = {
        {path("missing.xm") + " " + path("out.wav"),
         "xmrender: " + path("missing.xm") + ": cannot be read: "},
        {path("text.xm") + " " + path("out.wav"), "xmrender: " + path("text.xm") + ": not an XM module\n"},
        {path("wide.xm") + " " + path("out.wav"),
         "xmrender: " + path("wide.xm") + ": more than 32 channels\n"},
        {path("song.xm") + " " + path("no/such/dir/out.wav"), ": cannot be written: No such file or directory"},
        {path("song.xm"), "xmrender: no output file"},
        {path("song.xm") + " " + path("song.xm"), "xmrender: " + path("song.xm") + ": is the input file"},
        {"--seconds -3 " + path("song.xm") + " " + path("out.wav"), "--seconds: not a length in seconds"},
        {"--frobnicate " + path("song.xm") + " " + path("out.wav"), "unknown option --frobnicate"},
    };
    for (const failure& c : cases) {
        result r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.arguments;
        EXPECT_FALSE(fs::exists(dir / "out.wav.part")) << c.arguments;
    }
}

} // namespace
