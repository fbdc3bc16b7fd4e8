// The composer as a program: a module for a good song, one clear line and no file for a bad one.
#include "arrange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Reading in binary keeps the module's bytes unaltered for comparison. A file that cannot be
// opened yields an empty string, the same as an empty file.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command goes through the shell, whose 2> truncates the errors file, so each message read
// back belongs to the latest run. The result is the exit status, or -1 if the command did not exit
// normally.
int run(const std::string& arguments, const fs::path& errors) {
    std::string command = std::string(COMPOSE_TOOL) + " " + arguments + " 2> " + errors.string();
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const goodSong = "module t\nchannels 2\nrows 8\nspeed 3\ntempo 136\norder 0\n"
                             "channel 0 a\nchannel 1 b\ninstrument 1 kick kick\n"
                             "phrase p step 2 kick\n    x . x .\npattern 0\n    a p\n";

TEST(composeTool, writesTheModuleOrFailsCleanly) {
    fs::path dir = fs::temp_directory_path() / ("compose_tool_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path song = dir / "t.song", out = dir / "t.xm", errors = dir / "errors.txt";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the tool reads it.
    std::ofstream(song) << goodSong;

    EXPECT_EQ(run(song.string() + " " + out.string(), errors), 0) << readAll(errors);
    // The expected bytes come from calling the composer in this process on the same text, so tool
    // and library must agree byte for byte.
    std::vector<std::uint8_t> want = compose::composeModule(goodSong, song.string());
    std::string got = readAll(out);
    EXPECT_EQ(got, std::string(want.begin(), want.end()));

    // A fault in the song: exit status 2, one line naming file and line, the old file untouched
    // and no partial file beside it.
    std::ofstream(song) << goodSong << "    b q\n";
    EXPECT_EQ(run(song.string() + " " + out.string(), errors), 2);
    std::string message = readAll(errors);
    EXPECT_EQ(message, "zanthopia-compose: " + song.string() + ":14: no phrase named 'q'\n");
    EXPECT_EQ(readAll(out), got);
    EXPECT_FALSE(fs::exists(dir / "t.xm.part"));

    EXPECT_EQ(run((dir / "missing.song").string() + " " + (dir / "m.xm").string(), errors), 2);
    EXPECT_NE(readAll(errors).find("cannot read"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "m.xm"));
    EXPECT_EQ(run(dir.string() + " " + (dir / "m.xm").string(), errors), 2); // a directory
    EXPECT_NE(readAll(errors).find("cannot read " + dir.string() + ": Is a directory"), std::string::npos)
        << readAll(errors);
    EXPECT_FALSE(fs::exists(dir / "m.xm"));
    EXPECT_EQ(run("", errors), 2);
    EXPECT_NE(readAll(errors).find("Try 'zanthopia-compose --help'"), std::string::npos);
    fs::remove_all(dir);
}

} // namespace
