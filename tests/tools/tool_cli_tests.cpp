// The tools as a user runs them: one command-line language (help, version, errors, both option
// spellings), and files never harmed (an output naming the input, devices and pipes, standard
// output, failures and signals leave no temporary file); xmrender's channel and order choices.
#include "loopingsong.h"
#include "wav/wavfile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the built command-line programs as separate processes and checks their exit status, both
// output streams and the files they leave. ToolsTest gives a test its own folder with a module, a
// shader source and a song text; run() passes a command line to a shell inside that folder and
// collects the result. The tests compare bytes, sizes and names() with what they expect. The
// render that gets interrupted is started without a shell, because the signal must reach the
// program itself.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// status is the exit code, or -1 when the shell did not exit normally.
struct result {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, just as an empty file does, so an empty
// result does not prove that the file exists.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tools-test-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        // song.xm has two channels and orders 0 to 2 with 16, 8 and 16 rows, and it loops back to
        // order 1. The sizes and messages expected in the tests rest on that.
        put("song.xm", xmw::writeXm(xmw::loopingSong()));
        std::ofstream(dir / "prog.asm") << "vs_2_0\ndcl_position v0\nmov oPos, v0\n";
        std::ofstream(dir / "t.song") << "module t\nchannels 2\nrows 8\nspeed 3\ntempo 136\norder 0\n"
                                         "channel 0 a\nchannel 1 b\ninstrument 1 kick kick\n"
                                         "phrase p step 2 kick\n    x . x .\npattern 0\n    a p\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // A shell command line, its status, standard output and standard error.
    result run(const std::string& command) {
        // The two capture files lie in the test's folder while the command runs and are removed
        // before run() returns, so a later names() does not list them.
        const std::string out = path(".out"), err = path(".err");
        // The redirections are added at the end of the text, so in a pipeline or a list they
        // belong to the last command, as does the status. With "xmrender ... - | cat" the status
        // is that of cat, and the captured bytes are those that came through the pipe.
        const int raw =
            std::system(("cd " + dir.string() + " && " + command + " > " + out + " 2> " + err).c_str());
        result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(out), readAll(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    // The names in the folder (temporary files included).
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(dir))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
    fs::path dir;
};

struct toolCase {
    const char* name;
    const char* path;
};
const toolCase tools[] = {
    {"xmrender", XMRENDER},         {"texview", TEXVIEW},         {"shaderasm", SHADERASM},
    {"zanthopia-compose", COMPOSE}, {"zanthopia-gldemo", GLDEMO},
};

TEST_F(ToolsTest, EveryToolSpeaksTheSameLanguage) {
    for (const toolCase& t : tools) {
        SCOPED_TRACE(t.name);
        const result help = run(std::string(t.path) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + t.name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos);
        EXPECT_EQ(help.err, "");

        const result version = run(std::string(t.path) + " --version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind(std::string(t.name) + " (zanthopia) " PROJECT_VERSION "\n", 0), 0u)
            << version.out;
        EXPECT_EQ(version.err, "");

        const result unknown = run(std::string(t.path) + " --no-such-option x");
        EXPECT_EQ(unknown.status, 2);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err.rfind(std::string(t.name) + ": unknown option --no-such-option\n", 0), 0u)
            << unknown.err;
    }
}

// The show answers --help and --version before anything opens: with no display to open a window
// on, a show that went on would fail or wait instead of printing and exiting 0.
TEST_F(ToolsTest, TheShowAnswersHelpAndVersionWithoutAWindow) {
    const std::string show = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 timeout 20 " SHOW;
    struct askCase {
        const char* arguments;
        const char* starts;
    };
    const askCase cases[] = {
        {" --help", "Usage: zanthopia [--help | --version]\n"},
        {" -h", "Usage: zanthopia [--help | --version]\n"},
        {" --version", "zanthopia (zanthopia) " PROJECT_VERSION "\n"},
        {" something --version", "zanthopia (zanthopia) " PROJECT_VERSION "\n"},
    };
    for (const askCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const result r = run(show + c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// Without a display the programs say so in one line before their own failure text, naming what
// is missing; EGL's absence is played by pointing SDL at a library that does not exist.
TEST_F(ToolsTest, NoDisplayIsNamedBeforeTheFailure) {
    struct noDisplayCase {
        std::string command;
        const char* line;
        const char* failure;
    };
    const std::string bare = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZANTHOPIA_NO_AUDIO=1 ";
    const noDisplayCase cases[] = {
        {bare + "timeout 60 " SHOW, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set", "auto throw"},
        {bare +
             "SDL_VIDEO_EGL_DRIVER=/nonexistent/libEGL.so.1 timeout 60 " CAPTURE
             " --quiet --size 64x48 --stills 1 --out " +
             path("stills"),
         "and no EGL to render off-screen: install libegl1 and libegl-mesa0", "the show failed"},
    };
    for (const noDisplayCase& c : cases) {
        SCOPED_TRACE(c.command);
        const result r = run(c.command);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::size_t line = r.err.find(c.line), failure = r.err.find(c.failure);
        EXPECT_NE(line, std::string::npos) << r.err;
        EXPECT_NE(failure, std::string::npos) << r.err;
        EXPECT_LT(line, failure) << r.err;
    }
}

TEST_F(ToolsTest, WritesToStandardOutputAreChecked) {
    const std::string xm = std::string(XMRENDER), asm_ = std::string(SHADERASM);
    struct fullCase {
        std::string command, message;
    } cases[] = {
        {xm + " --help", "xmrender: write error: No space left on device\n"},
        {std::string(TEXVIEW) + " --version", "texview: write error: No space left on device\n"},
        {std::string(XMPLAY) + " --help", "xmplay: write error: No space left on device\n"},
        {xm + " --info song.xm", "xmrender: write error\n"},
        {xm + " --seconds 0.1 song.xm -", "xmrender: -: cannot be written: No space left on device\n"},
        {std::string(COMPOSE) + " --summary t.song out.xm",
         "zanthopia-compose: write error: No space left on device\n"},
        {asm_ + " --glsl prog.asm", "shaderasm: write error: No space left on device\n"},
    };
    for (const fullCase& c : cases) {
        SCOPED_TRACE(c.command);
        const result r = run("(" + c.command + " > /dev/full)");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
    }
}

TEST_F(ToolsTest, OptionSpellingsAndTheEndOfOptions) {
    const std::string xm = std::string(XMRENDER);
    struct spelling {
        std::string command;
        std::uintmax_t bytes; // of out.wav
    } cases[] = {
        {xm + " --seconds 0.5 song.xm out.wav", 44 + 4 * 22050},
        {xm + " --seconds=0.5 song.xm out.wav", 44 + 4 * 22050},
        {xm + " song.xm --seconds 0.25 out.wav", 44 + 4 * 11025},
        {xm + " --seconds 0.25 -- song.xm out.wav", 44 + 4 * 11025},
        // A repeated option takes its last value.
        {xm + " --seconds 3 --seconds=0.25 song.xm out.wav", 44 + 4 * 11025},
    };
    for (const spelling& c : cases) {
        SCOPED_TRACE(c.command);
        const result r = run(c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::file_size(dir / "out.wav"), c.bytes);
        fs::remove(dir / "out.wav");
    }
    // After --, a file name that looks like an option is a file name.
    fs::copy_file(dir / "song.xm", dir / "--song.xm");
    const result dashed = run(xm + " --seconds 0.25 -- --song.xm out.wav");
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    // Errors name the option.
    const result missing = run(xm + " song.xm out.wav --seconds");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("xmrender: --seconds: ", 0), 0u) << missing.err;
    // A count out of its range names the range.
    const result none = run(std::string(GLDEMO) + " --frames 0");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err.rfind("zanthopia-gldemo: --frames: not a number from 1 to 2147483647: 0\n", 0), 0u)
        << none.err;
}

TEST_F(ToolsTest, AnOutputThatNamesTheInputIsRefused) {
    fs::create_hard_link(dir / "song.xm", dir / "hard.xm");
    fs::create_symlink(dir / "song.xm", dir / "soft.xm");
    fs::create_symlink(dir / "prog.asm", dir / "prog-link.asm");
    // input is the file whose bytes must survive, whichever name the command uses for it. The
    // pairs reach it by the same name, a hard link, a symbolic link and a ./ path, so comparing
    // the texts of the paths would not be enough.
    struct refusal {
        std::string command, input;
    } cases[] = {
        {std::string(XMRENDER) + " song.xm song.xm", "song.xm"},
        {std::string(XMRENDER) + " song.xm hard.xm", "song.xm"},
        {std::string(XMRENDER) + " soft.xm ./song.xm", "song.xm"},
        {std::string(XMRENDER) + " --info song.xm soft.xm", "song.xm"},
        {std::string(COMPOSE) + " t.song t.song", "t.song"},
        {std::string(SHADERASM) + " prog.asm -o prog.asm", "prog.asm"},
        {std::string(SHADERASM) + " prog.asm -o prog-link.asm", "prog.asm"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string before = readAll(dir / c.input);
        const result r = run(c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("is the input file; it is not overwritten"), std::string::npos) << r.err;
        EXPECT_EQ(readAll(dir / c.input), before);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "soft.xm"));
    EXPECT_EQ(names(), (std::vector<std::string>{"hard.xm", "prog-link.asm", "prog.asm", "soft.xm", "song.xm",
                                                 "t.song"}));
}

// What each tool writes to standard output with "-" is what it writes to a file.
TEST_F(ToolsTest, StandardOutputCarriesTheSameBytes) {
    struct piped {
        std::string toFile, toStdout, file;
    } cases[] = {
        {std::string(XMRENDER) + " --seconds 1 song.xm a.wav",
         std::string(XMRENDER) + " --seconds 1 song.xm -", "a.wav"},
        {std::string(XMRENDER) + " --seconds 1 song.xm a.wav",
         "cat song.xm | " + std::string(XMRENDER) + " --seconds 1 - - | cat", "a.wav"},
        // Until the song loops (from order 1), streamed into a pipe with the length found first.
        {std::string(XMRENDER) + " --from 1 song.xm a.wav",
         std::string(XMRENDER) + " --from 1 song.xm - | cat", "a.wav"},
        {std::string(TEXVIEW) + " --show sprite a.out", std::string(TEXVIEW) + " --show sprite - | cat",
         "a.out"},
        {std::string(SHADERASM) + " prog.asm -o a.out", std::string(SHADERASM) + " prog.asm -o -", "a.out"},
        {std::string(SHADERASM) + " prog.asm -o a.out",
         "cat prog.asm | " + std::string(SHADERASM) + " - -o -", "a.out"},
        {std::string(COMPOSE) + " t.song a.out", std::string(COMPOSE) + " t.song - | cat", "a.out"},
    };
    for (const piped& c : cases) {
        SCOPED_TRACE(c.toStdout);
        ASSERT_EQ(run(c.toFile).status, 0);
        const result r = run(c.toStdout);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.out.empty());
        EXPECT_TRUE(r.out == readAll(dir / c.file)) << "different bytes on standard output";
        fs::remove(dir / c.file);
    }
}

TEST_F(ToolsTest, DevicesAndPipesAreWrittenDirectly) {
    // A WAV into a pipe carries its real sizes in the header.
    const result piped = run(std::string(XMRENDER) + " --seconds 0.5 song.xm - | cat");
    ASSERT_EQ(piped.out.size(), 44u + 4 * 22050);
    // Reads a little-endian number. The step through uint8_t keeps a byte of 0x80 or more from
    // being extended as a negative char: 88200 is stored as the hex bytes 88 58 01 00, and a
    // signed 88 would set all the upper bits.
    auto u32 = [&](const std::string& b, std::size_t at) {
        return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
    };
    // The size at offset 4 counts the file without its first 8 bytes, 88236 here; the one at
    // offset 40 counts the sample bytes alone, 88200.
    EXPECT_EQ(u32(piped.out, 4), 36u + 4 * 22050);
    EXPECT_EQ(u32(piped.out, 40), 4u * 22050);
    // The song until it loops, into a pipe: the length is found before the render.
    const result whole = run(std::string(XMRENDER) + " song.xm - | cat");
    // The header goes down the pipe first and cannot be patched afterwards, so the length must be
    // settled before it is sent. The song's 40 rows give 846720 sample bytes.
    EXPECT_EQ(u32(whole.out, 40), whole.out.size() - 44);

    // Standard output appended to a file: the WAV follows what is there, with its real sizes.
    std::ofstream(dir / "log.txt") << "before\n";
    // The parentheses keep run()'s own redirection outside. Added straight after >> log.txt, the
    // later redirection would win and the WAV would miss the log.
    ASSERT_EQ(run("(" + std::string(XMRENDER) + " --seconds 0.5 song.xm - >> log.txt)").status, 0);
    const std::string appended = readAll(dir / "log.txt");
    // 7 bytes of text, then 88244 of WAV. The header starts at offset 7, so sizes written at the
    // file's offsets 4 and 40 would hit the wrong bytes.
    ASSERT_EQ(appended.size(), 7u + 44 + 4 * 22050);
    EXPECT_EQ(appended.substr(0, 11), "before\nRIFF");
    EXPECT_EQ(u32(appended, 7 + 40), 4u * 22050);

    // /dev/null stays a device; a named pipe gets the WAV and stays a pipe.
    EXPECT_EQ(run(std::string(XMRENDER) + " --seconds 0.5 song.xm /dev/null").status, 0);
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // Opening the FIFO for writing waits for a reader, so cat is put in the background first.
    // Nothing waits for that cat; the sleep gives it time to finish from-fifo.
    const result fifo =
        run("(cat fifo > from-fifo &) ; " + std::string(XMRENDER) + " --seconds 0.5 song.xm fifo; sleep 0.2");
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    const std::string got = readAll(dir / "from-fifo");
    ASSERT_EQ(got.size(), 44u + 4 * 22050);
    EXPECT_EQ(u32(got, 40), 4u * 22050);
}

TEST_F(ToolsTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
    // This has a likely temporary name but belongs to the user, so it must be neither reused nor
    // cleaned up.
    std::ofstream(dir / "out.wav.part") << "the user's own file";
    std::ofstream(dir / "out.wav") << "an older render";
    std::ofstream(dir / "broken.xm") << "not a module";
    // The commands fail at different points, among them input that cannot be parsed, a channel the
    // song lacks and a target spelled as a folder by its trailing slash. The older render must
    // survive each of them.
    struct failing {
        std::string command;
    } cases[] = {
        {std::string(XMRENDER) + " broken.xm out.wav"},
        {std::string(XMRENDER) + " --mute 9 song.xm out.wav"},
        {std::string(XMRENDER) + " --seconds 1 song.xm out.wav/"},
        {std::string(COMPOSE) + " broken.xm out.wav"},
        {std::string(SHADERASM) + " broken.xm -o out.wav"},
        {std::string(TEXVIEW) + " 13000000 out.wav"},
    };
    for (const failing& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command).status, 2);
        EXPECT_TRUE(readAll(dir / "out.wav") == "an older render");
    }
    // A full disk: the tool reports it and leaves nothing.
    const result full = run(std::string(XMRENDER) + " --seconds 1 song.xm /dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("/dev/full: cannot be written: No space left on device"), std::string::npos)
        << full.err;
    EXPECT_EQ(readAll(dir / "out.wav.part"), "the user's own file");
    EXPECT_EQ(names(), (std::vector<std::string>{"broken.xm", "out.wav", "out.wav.part", "prog.asm",
                                                 "song.xm", "t.song"}));
}

TEST_F(ToolsTest, AFullDiskLeavesNoTemporaryFile) {
    // A 64 KiB file system, where the temporary file is made and then cannot grow.
    fs::create_directory(dir / "small");
    // A caller who is not root never gets as far as the mount command, and the test counts as
    // skipped, not failed.
    if (geteuid() != 0 || run("mount -t tmpfs -o size=64k tmpfs small").status != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    // Unmounts when the test body ends, also after a failed assertion, because TearDown cannot
    // delete a folder that is still a mount point. The path is absolute since this command does
    // not go through run(), which would change into the test's folder.
    struct unmount {
        std::string at;
        ~unmount() { (void)!std::system(("umount " + at).c_str()); }
    } unmountAtEnd{(dir / "small").string()};
    // Two seconds of sound need 44 + 4 * 88200 = 352844 bytes, more than five times the 65536 of
    // the file system, so the write fails after it has begun.
    struct fullCase {
        std::string command;
    } cases[] = {
        {std::string(XMRENDER) + " --seconds 2 song.xm small/out.wav"},
        {std::string(XMRENDER) + " --seconds 2 song.xm small/out.wav --progress"},
        {std::string(TEXVIEW) + " --show surface --tile 4 small/out.png"},
    };
    for (const fullCase& c : cases) {
        SCOPED_TRACE(c.command);
        const result r = run(c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(dir / "small"));
    }
}

TEST_F(ToolsTest, AnInterruptedRenderLeavesNoTemporaryFile) {
    std::ofstream(dir / "out.wav") << "an older render";
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Five and a half hours of music take long enough to be interrupted while the file is written.
        const std::string target = path("out.wav");
        const char* argv[] = {XMRENDER, "--seconds", "20000", "song.xm", target.c_str(), nullptr};
        pid_t child = 0;
        const std::string song = path("song.xm");
        argv[3] = song.c_str();
        ASSERT_EQ(posix_spawn(&child, XMRENDER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Wait for the temporary file to appear, then interrupt.
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            started = names().size() > 4;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(started);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(readAll(dir / "out.wav") == "an older render");
        EXPECT_EQ(names(), (std::vector<std::string>{"out.wav", "prog.asm", "song.xm", "t.song"}));
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
constexpr bool addressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool addressSanitizer = false;
#endif

TEST_F(ToolsTest, EndlessOrHugeInputsAreRefusedAtTheLimit) {
    // Sparse files just over each limit: refused from their size. /dev/zero: read up to the limit.
    for (auto [name, bytes] : {std::pair{"big.xm", 257u << 20}, std::pair{"big.txt", 17u << 20}}) {
        std::ofstream(dir / name).put(0);
        fs::resize_file(dir / name, bytes);
    }
    // Memory well under what reading on without a limit needs. The sanitizer reserves terabytes of
    // address space, so there its own limit on resident memory stands in for ulimit -v.
    const std::string bounded =
        addressSanitizer ? "ASAN_OPTIONS=$ASAN_OPTIONS:hard_rss_limit_mb=700 " : "ulimit -v 716800; ";
    const std::string module = "larger than the 256 MiB limit", text = "larger than the 16 MiB limit";
    struct hugeCase {
        std::string command, message;
    } cases[] = {
        {std::string(XMRENDER) + " /dev/zero out.wav", "xmrender: /dev/zero: cannot be read: " + module},
        {std::string(XMRENDER) + " big.xm out.wav", "xmrender: big.xm: cannot be read: " + module},
        {std::string(XMRENDER) + " --info - < /dev/zero", "xmrender: -: cannot be read: " + module},
        {std::string(XMPLAY) + " /dev/zero", "xmplay: /dev/zero: cannot be read: " + module},
        {std::string(XMPLAY) + " - < big.xm", "xmplay: -: cannot be read: " + module},
        {std::string(SHADERASM) + " /dev/zero -o out.wav", "shaderasm: cannot read /dev/zero: " + text},
        {std::string(SHADERASM) + " --disassemble big.txt", "shaderasm: cannot read big.txt: " + text},
        {std::string(COMPOSE) + " /dev/zero out.wav", "zanthopia-compose: cannot read /dev/zero: " + text},
        {std::string(COMPOSE) + " - out.wav < big.txt", "zanthopia-compose: cannot read -: " + text},
        {std::string(TEXVIEW) + " - out.wav < /dev/zero", "texview: cannot read standard input: " + text},
        {std::string(TEXVIEW) + " - out.wav < big.txt", "texview: cannot read standard input: " + text},
    };
    for (const hugeCase& c : cases) {
        SCOPED_TRACE(c.command);
        const result r = run("(" + bounded + c.command + ")");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

std::vector<std::int16_t> samplesOf(const fs::path& wav) {
    std::vector<std::int16_t> samples;
    wavfile::format f;
    std::string error;
    wavfile::readFile(wav.string(), samples, f, error);
    return samples;
}

TEST_F(ToolsTest, XmrenderChannelsAndStartOrder) {
    const std::string xm = std::string(XMRENDER) + " ";
    for (const char* c :
         {"--seconds 3 song.xm all.wav", "--seconds 3 --solo 1 song.xm one.wav",
          "--seconds 3 --mute=1 song.xm two.wav", "--seconds 3 --mute 1-2 song.xm none.wav",
          "--seconds 3 --solo 1,2 song.xm both.wav", "--from 1 song.xm from1.wav", "song.xm whole.wav"}) {
        const result r = run(xm + c);
        ASSERT_EQ(r.status, 0) << c << ": " << r.err;
    }
    const auto all = samplesOf(dir / "all.wav"), one = samplesOf(dir / "one.wav"),
               two = samplesOf(dir / "two.wav"), none = samplesOf(dir / "none.wav"),
               both = samplesOf(dir / "both.wav");
    ASSERT_EQ(all.size(), 2u * 3 * 44100);
    ASSERT_EQ(one.size(), all.size());
    EXPECT_EQ(both, all);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int16_t v) { return v == 0; }));
    // Each channel alone is heard (the first plays from the first row, the second from order 1),
    // and the two add up to the whole mix (within the rounding of each to 16 bits).
    auto loud = [](const std::vector<std::int16_t>& s) {
        return std::any_of(s.begin(), s.end(), [](std::int16_t v) { return v > 1000 || v < -1000; });
    };
    EXPECT_TRUE(loud(one));
    EXPECT_TRUE(loud(two));
    int worst = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        worst = std::max(worst, std::abs(int(one[i]) + int(two[i]) - int(all[i])));
    EXPECT_LE(worst, 2);
    // From order 1: orders 1 (8 rows) and 2 (16 rows), then the song is back at order 1. A row is
    // 6 ticks of 882 frames. The whole song: 16 + 8 + 16 rows.
    EXPECT_EQ(samplesOf(dir / "from1.wav").size(), 2u * 24 * 6 * 882);
    EXPECT_EQ(samplesOf(dir / "whole.wav").size(), 2u * 40 * 6 * 882);

    struct refusal {
        const char* options;
        const char* message;
    } cases[] = {
        {"--mute 3", "xmrender: --mute: channel 3 is not among the song's channels 1-2\n"},
        {"--solo 0", "xmrender: --solo: channel 0 is not among the song's channels 1-2\n"},
        {"--mute 1,x", "xmrender: --mute: not a channel list (like 1,3-5): 1,x\n"},
        {"--mute 2-1", "xmrender: --mute: a range of channels runs upwards (like 3-5): 2-1\n"},
        {"--solo 1-3", "xmrender: --solo: channel 3 is not among the song's channels 1-2\n"},
        {"--mute 1 --solo 2", "xmrender: --mute and --solo exclude each other\n"},
        {"--from 3", "xmrender: --from: the song has orders 0-2: 3\n"},
        {"--from 0x1",
         "xmrender: --from: not a whole number: 0x1\nTry 'xmrender --help' for more information.\n"},
        {"--from 1.5",
         "xmrender: --from: not a whole number: 1.5\nTry 'xmrender --help' for more information.\n"},
        {"--seconds 0x10", "xmrender: --seconds: not a length in seconds from 0 to 24347: 0x10\nTry "
                           "'xmrender --help' for more information.\n"},
        {"--seconds 1e1", "xmrender: --seconds: not a length in seconds from 0 to 24347: 1e1\nTry 'xmrender "
                          "--help' for more information.\n"},
        {"--seconds 0.00001", "xmrender: --seconds: shorter than one sample frame (1/44100 s): 0.00001\nTry "
                              "'xmrender --help' for more information.\n"},
        {"--play", "xmrender: --play writes no file: out.wav\n"},
    };
    for (const refusal& c : cases) {
        const result r = run(xm + c.options + " song.xm out.wav");
        EXPECT_EQ(r.status, 2) << c.options;
        EXPECT_EQ(r.err, c.message) << c.options;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(ToolsTest, XmrenderInfoListsInstrumentAndSampleNames) {
    // Trackers keep a song's message in these names: every one is listed, in order, after the
    // patterns (whose sizes the file gives) and each instrument's sample data.
    xmw::module m = xmw::loopingSong();
    m.instruments[0].name = "made in 2027";
    m.instruments[0].samples[0].name = "sine";
    xmw::sample a = xmw::sineSample(300, 50), b = xmw::sineSample(500, 25);
    a.name = "low";
    b.name = "high";
    xmw::instrument& two = m.addInstrument(a, "greetings to all");
    two.samples.push_back(b);
    m.addInstrument(xmw::sineSample(10, 5), "the end");
    put("named.xm", xmw::writeXm(m));
    const result r = run(std::string(XMRENDER) + " --info named.xm");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("instrument and sample names:\n"
                         "    1  made in 2027\n"
                         "         sample  1  sine\n"
                         "    2  greetings to all\n"
                         "         sample  1  low\n"
                         "         sample  2  high\n"
                         "    3  the end\n"
                         "order starts:\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ToolsTest, AModuleCutShortSaysSo) {
    const std::vector<std::uint8_t> whole = xmw::writeXm(xmw::loopingSong());
    put("header.xm", {whole.begin(), whole.begin() + 60});
    put("samples.xm", {whole.begin(), whole.end() - 100});
    const std::string cut = std::to_string(whole.size() - 100);
    struct cutCase {
        std::string command;
        int status;
        std::string message;
    } cases[] = {
        {std::string(XMRENDER) + " --from 1 header.xm out.wav", 2,
         "xmrender: header.xm: the module is cut short (60 bytes) before its order list\n"},
        {std::string(XMPLAY) + " header.xm", 2,
         "xmplay: header.xm: the module is cut short (60 bytes) before its order list\n"},
        {std::string(XMRENDER) + " --seconds 0.1 samples.xm out.wav", 0,
         "xmrender: samples.xm: the module is cut short (" + cut +
             " bytes); what is missing plays as silence\n"},
        {std::string(XMRENDER) + " --seconds 0.1 song.xm out.wav", 0, ""},
    };
    for (const cutCase& c : cases) {
        SCOPED_TRACE(c.command);
        const result r = run(c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
    }
}

TEST_F(ToolsTest, ASongThatLoopsForeverEndsAtItsLoopPoint) {
    // Its pattern loop never ends: after row 5 (of 6 ticks of 882 frames) it is back at row 1 in
    // the same state, without ever leaving order 0.
    const fs::path corpusModule = fs::path(XM_CORPUS_DIR) / "PatLoop-Infinite.xm";
    if (!fs::exists(corpusModule))
        GTEST_SKIP() << "no test module " << corpusModule; // a release tarball leaves them out
    fs::copy_file(corpusModule, dir / "endless.xm");
    const std::string note =
        "xmrender: endless.xm: it loops forever at order 0, row 1; rendered up to there\n";
    const result file = run(std::string(XMRENDER) + " endless.xm out.wav");
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.err, note);
    EXPECT_EQ(samplesOf(dir / "out.wav").size(), 2u * 6 * 6 * 882);
    const result piped = run("(" + std::string(XMRENDER) + " endless.xm - | cat)");
    EXPECT_EQ(piped.err, note);
    EXPECT_TRUE(piped.out == readAll(dir / "out.wav"));
    const result info = run(std::string(XMRENDER) + " --info endless.xm");
    EXPECT_NE(info.out.find("loops at:      0:00.720 (it loops forever at order 0, row 1)\n"),
              std::string::npos)
        << info.out;
    // With a length, that long, and no note.
    const result timed = run(std::string(XMRENDER) + " --seconds 2 endless.xm out.wav");
    EXPECT_EQ(timed.err, "");
    EXPECT_EQ(samplesOf(dir / "out.wav").size(), 2u * 2 * 44100);
    // Looping it again is refused: it never returns to an order it played.
    const result endless = run(std::string(XMRENDER) + " --loops 1 endless.xm x.wav");
    EXPECT_EQ(endless.status, 2);
    EXPECT_NE(endless.err.find(
                  "--loops: the song does not loop back to an order it played (it loops forever within "
                  "one)"),
              std::string::npos)
        << endless.err;
}

// The frames of a sound file as libsndfile decodes it, with its rate, channels and container.
std::vector<std::int16_t> decoded(const fs::path& file, int& rate, int& channels, int& type) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    std::vector<std::int16_t> samples;
    if (!f) return samples;
    // A stream written into a pipe does not know its length: read until the end.
    std::vector<std::int16_t> chunk(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t n;
    while ((n = sf_readf_short(f, chunk.data(), 4096)) > 0)
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    sf_close(f);
    rate = info.samplerate;
    channels = info.channels;
    type = info.format & SF_FORMAT_TYPEMASK;
    return samples;
}

TEST_F(ToolsTest, XmrenderStartsAndEndsAtTimesInTheSong) {
    // The song plays silently up to --start, so the file is exactly that part of the whole render
    // (the sine started at 0:00 still sounds at 0:01).
    const std::string xm = std::string(XMRENDER) + " ";
    ASSERT_EQ(run(xm + "song.xm whole.wav").status, 0);
    const std::vector<std::int16_t> whole = samplesOf(dir / "whole.wav");
    ASSERT_EQ(whole.size(), 2u * 40 * 6 * 882);
    auto part = [&](std::size_t from, std::size_t to) {
        return std::vector<std::int16_t>(whole.begin() + 2 * from, whole.begin() + 2 * to);
    };
    struct timeCase {
        std::string options;
        std::size_t from, to; // frames of the whole render
    } cases[] = {
        {"--start 1 song.xm out.wav", 44100, whole.size() / 2},
        {"--start 1 --end 2 song.xm out.wav", 44100, 88200},
        {"--start 0:01.5 --seconds 0.5 song.xm out.wav", 66150, 88200},
        {"--end 0:00.25 song.xm out.wav", 0, 11025},
        {"--start 4.5 song.xm - | cat > out.wav", 198450, whole.size() / 2}, // into a pipe
    };
    for (const timeCase& c : cases) {
        SCOPED_TRACE(c.options);
        const result r = run("(" + xm + c.options + ")");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(samplesOf(dir / "out.wav") == part(c.from, c.to));
        fs::remove(dir / "out.wav");
    }
    struct refusal {
        std::string options, message;
    } refusals[] = {
        {"--start 5", "xmrender: song.xm: --start is past the end of the song (0:04.800)\n"},
        {"--start 2 --end 1.5", "xmrender: --end is not after --start\n"},
        {"--end 2 --seconds 1", "xmrender: --end and --seconds exclude each other\n"},
        {"--start 1:60", "xmrender: --start: not a time in the song (like 75.5 or 1:15.5): 1:60\n"
                         "Try 'xmrender --help' for more information.\n"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.options);
        const result r = run(xm + c.options + " song.xm out.wav");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

TEST_F(ToolsTest, XmrenderRendersSeveralModulesIntoAFolder) {
    const std::string xm = std::string(XMRENDER) + " --seconds 0.5 ";
    fs::create_directory(dir / "sub");
    xmw::module other = xmw::loopingSong();
    other.orders = {1, 0};
    put("sub/other.xm", xmw::writeXm(other));
    fs::create_directory(dir / "out");
    ASSERT_EQ(run(xm + "song.xm song.wav").status, 0);
    ASSERT_EQ(run(xm + "sub/other.xm other.wav").status, 0);
    // Each output is named after its module and holds what a render of it alone holds; a module
    // that fails is reported, and the others are still rendered.
    const result r = run(xm + "-d out song.xm missing.xm sub/other.xm");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "xmrender: missing.xm: cannot be read: No such file or directory\n");
    EXPECT_TRUE(readAll(dir / "out/song.wav") == readAll(dir / "song.wav"));
    EXPECT_TRUE(readAll(dir / "out/other.wav") == readAll(dir / "other.wav"));
    EXPECT_FALSE(fs::exists(dir / "out/missing.wav"));
    EXPECT_EQ(run(xm + "--format flac --output-dir=out song.xm").status, 0);
    EXPECT_TRUE(fs::exists(dir / "out/song.flac"));
    struct refusal {
        std::string words, message;
    } cases[] = {
        {"-d out song.xm ./song.xm",
         "xmrender: song.xm and ./song.xm would both be written to out/song.wav\n"},
        {"-d out -", "xmrender: --output-dir names each output after its module: give files, not -\n"},
        {"song.xm a.wav b.wav", "xmrender: too many arguments: b.wav (several modules need --output-dir)\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.words);
        const result refused = run(xm + c.words);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, c.message);
    }
}

TEST_F(ToolsTest, XmrenderLoopsAndFadesOut) {
    // The song loops back to order 1 after 40 rows (6 ticks of 882 frames); each more pass from
    // there is 24 rows. The replayer plays on through the loop, so the first 40 rows are the one
    // pass; a fade leaves everything before its last second alone and ends in silence.
    const std::string xm = std::string(XMRENDER) + " ";
    const std::size_t row = 6 * 882;
    ASSERT_EQ(run(xm + "song.xm one.wav").status, 0);
    const std::vector<std::int16_t> one = samplesOf(dir / "one.wav");
    ASSERT_EQ(run(xm + "--loops 2 song.xm three.wav").status, 0);
    const std::vector<std::int16_t> three = samplesOf(dir / "three.wav");
    ASSERT_EQ(three.size(), 2 * (40 + 2 * 24) * row);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), three.begin()));
    const result faded = run(xm + "--loops 2 --fade 1 song.xm faded.wav");
    ASSERT_EQ(faded.status, 0) << faded.err;
    const std::vector<std::int16_t> fade = samplesOf(dir / "faded.wav");
    ASSERT_EQ(fade.size(), three.size());
    const std::size_t fadeStart = fade.size() - 2 * 44100;
    EXPECT_TRUE(
        std::equal(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(fadeStart), fade.begin()));
    auto peak = [](auto from, auto to) {
        int p = 0;
        for (auto i = from; i != to; ++i)
            p = std::max(p, std::abs(int(*i)));
        return p;
    };
    const auto tail = fade.end() - 2 * 2205; // the last 50 ms
    EXPECT_LT(peak(tail, fade.end()), peak(three.end() - 2 * 2205, three.end()) / 10 + 1);
    // A length from --seconds is faded at its own end.
    ASSERT_EQ(run(xm + "--seconds 2 --fade 0.5 song.xm short.wav").status, 0);
    const std::vector<std::int16_t> shortFade = samplesOf(dir / "short.wav");
    ASSERT_EQ(shortFade.size(), 2u * 88200);
    EXPECT_EQ(shortFade.back(), 0);
    EXPECT_EQ(run(xm + "--loops 1 --seconds 2 song.xm x.wav").err,
              "xmrender: --loops and a length (--seconds, --end) exclude each other\n");
}

TEST_F(ToolsTest, XmrenderMixesAtTheAskedRate) {
    // Channel 1's sine, one second of it: the same pitch at every rate (as many upward zero
    // crossings), and the song's timing in frames of that rate (a tick is rate / 50 frames at 125 BPM).
    auto crossings = [](const std::vector<std::int16_t>& s) {
        int n = 0;
        for (std::size_t i = 2; i < s.size(); i += 2)
            n += s[i - 2] < 0 && s[i] >= 0;
        return n;
    };
    ASSERT_EQ(run(std::string(XMRENDER) + " --seconds 1 --solo 1 song.xm ref.wav").status, 0);
    const int pitch = crossings(samplesOf(dir / "ref.wav"));
    EXPECT_GT(pitch, 50);
    for (int rate : {8000, 22050, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        const std::string r = std::to_string(rate);
        ASSERT_EQ(
            run(std::string(XMRENDER) + " --rate " + r + " --seconds 1 --solo 1 song.xm out.wav").status, 0);
        wavfile::format f;
        std::vector<std::int16_t> samples;
        std::string error;
        ASSERT_TRUE(wavfile::readFile(path("out.wav"), samples, f, error)) << error;
        EXPECT_EQ(f.rate, rate);
        EXPECT_EQ(samples.size(), 2u * rate);
        EXPECT_NEAR(crossings(samples), pitch, 2);
        ASSERT_EQ(run(std::string(XMRENDER) + " --rate=" + r + " song.xm whole.wav").status, 0);
        EXPECT_EQ(samplesOf(dir / "whole.wav").size(), 2u * 40 * 6 * (rate / 50));
    }
    const result low = run(std::string(XMRENDER) + " --rate 7999 song.xm out.wav");
    EXPECT_EQ(low.status, 2);
    EXPECT_EQ(low.err.rfind("xmrender: --rate: not a number from 8000 to 192000: 7999\n", 0), 0u) << low.err;
}

TEST_F(ToolsTest, XmrenderMonoIsTheMeanOfTheTwoSides) {
    ASSERT_EQ(run(std::string(XMRENDER) + " --seconds 1 song.xm stereo.wav").status, 0);
    const std::vector<std::int16_t> stereo = samplesOf(dir / "stereo.wav");
    for (const char* output : {"mono.wav", "mono.flac"}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(run(std::string(XMRENDER) + " --mono --seconds 1 song.xm " + output).status, 0);
        int rate = 0, channels = 0, type = 0;
        const std::vector<std::int16_t> mono = decoded(dir / output, rate, channels, type);
        EXPECT_EQ(channels, 1);
        ASSERT_EQ(mono.size() * 2, stereo.size());
        int worst = 0;
        for (std::size_t i = 0; i < mono.size(); ++i)
            worst = std::max(worst, std::abs(2 * mono[i] - (stereo[2 * i] + stereo[2 * i + 1])));
        EXPECT_LE(worst, 1); // half the sum, rounded
        EXPECT_TRUE(std::any_of(mono.begin(), mono.end(), [](std::int16_t v) { return v > 1000; }));
    }
}

// A sound file's samples as floats on the 16-bit scale (32768 is full scale), and its format.
std::vector<double> levels(const fs::path& file, int& format) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    std::vector<double> out;
    if (!f) return out;
    std::vector<double> chunk(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t n;
    while ((n = sf_readf_double(f, chunk.data(), 4096)) > 0)
        for (sf_count_t i = 0; i < n * info.channels; ++i)
            out.push_back(chunk[static_cast<std::size_t>(i)] * 32768);
    sf_close(f);
    format = info.format;
    return out;
}

TEST_F(ToolsTest, XmrenderWritesTheMixersOwnLevels) {
    // 24 bits and floats come from the mixer before its 16-bit rounding: within half a 16-bit step
    // of the 16-bit render; a gain applies there too. The default render is the 16-bit one.
    const std::string xm = std::string(XMRENDER) + " --seconds 1 song.xm ";
    ASSERT_EQ(run(xm + "ref.wav").status, 0);
    int format = 0;
    const std::vector<double> reference = levels(dir / "ref.wav", format);
    ASSERT_EQ(reference.size(), 2u * 44100);
    struct levelCase {
        std::string options, file;
        int format;
        double scale, tolerance;
        bool finer; // holds values between 16-bit steps
    } cases[] = {
        {"--bits 24", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 0.51, true},
        {"--bits=24", "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 0.51, true},
        {"--float", "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 0.51, true},
        {"--gain -6.0206", "g.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1, false},
        {"--float --gain 6.0206", "gf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1, true},
    };
    for (const levelCase& c : cases) {
        SCOPED_TRACE(c.options);
        const result r = run(xm + c.options + " " + c.file);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<double> got = levels(dir / c.file, format);
        EXPECT_EQ(format, c.format);
        ASSERT_EQ(got.size(), reference.size());
        double worst = 0;
        bool between = false;
        for (std::size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, std::abs(got[i] - c.scale * reference[i]));
            between = between || std::abs(got[i] - std::round(got[i])) > 0.01;
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_EQ(between, c.finer);
    }
    // A loud gain clips integers (and says so), not floats.
    const result loud = run(xm + "--gain 24 loud.wav");
    EXPECT_NE(loud.err.find("samples clipped"), std::string::npos) << loud.err;
    EXPECT_EQ(run(xm + "--gain 24 --float loud.wav").err, "");
    struct refusal {
        std::string options, message;
    } refusals[] = {
        {"--float f.flac", "xmrender: FLAC holds integers: no floats (--float writes WAV)\n"},
        {"--float --bits 24 f.wav", "xmrender: --float and --bits exclude each other\n"},
        {"--bits 24 - | cat",
         "xmrender: -: a 24-bit or float WAV is written to a file, not to a pipe or device\n"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.options);
        const result r = run("(" + xm + c.options + ")");
        EXPECT_EQ(r.err, c.message);
    }
}

TEST_F(ToolsTest, XmrenderWritesFlacAndOggVorbis) {
    const std::string xm = std::string(XMRENDER) + " --seconds 2 song.xm ";
    ASSERT_EQ(run(xm + "ref.wav").status, 0);
    const std::vector<std::int16_t> reference = samplesOf(dir / "ref.wav");
    struct formatCase {
        std::string command;
        const char* file;
        int type;
        bool lossless;
    } cases[] = {
        {xm + "out.flac", "out.flac", SF_FORMAT_FLAC, true},
        {xm + "OUT.FLAC", "OUT.FLAC", SF_FORMAT_FLAC, true},
        {"(" + xm + "--format flac - | cat > piped.flac)", "piped.flac", SF_FORMAT_FLAC, true},
        {xm + "--format=flac named.wav", "named.wav", SF_FORMAT_FLAC, true},
        {xm + "out.ogg", "out.ogg", SF_FORMAT_OGG, false},
        {xm + "out.oga", "out.oga", SF_FORMAT_OGG, false},
        {"(" + xm + "--format ogg - | cat > piped.ogg)", "piped.ogg", SF_FORMAT_OGG, false},
    };
    for (const formatCase& c : cases) {
        SCOPED_TRACE(c.command);
        const result r = run(c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        int rate = 0, channels = 0, type = 0;
        const std::vector<std::int16_t> got = decoded(dir / c.file, rate, channels, type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(channels, 2);
        if (c.lossless) {
            EXPECT_TRUE(got == reference) << "FLAC holds the very samples of the WAV";
        } else {
            // Lossy: as long, and close to the original (the sine carries most of the energy).
            ASSERT_EQ(got.size(), reference.size());
            double error = 0, energy = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                error += std::pow(double(got[i]) - reference[i], 2);
                energy += std::pow(double(reference[i]), 2);
            }
            EXPECT_LT(error, 0.01 * energy);
        }
    }
    struct refusal {
        std::string command, message;
    } refusals[] = {
        {xm + "out.mp3",
         "xmrender: cannot tell the audio format of out.mp3 (.mp3): the known ones are .wav, .flac, "
         ".ogg, or give --format\n"},
        {xm + "out",
         "xmrender: cannot tell the audio format of out (no extension): the known ones are .wav, .flac, "
         ".ogg, or give --format\n"},
        {xm + "--format mp3 out.wav", "xmrender: --format: not a format (use wav, flac or ogg): mp3\nTry "
                                      "'xmrender --help' for more information.\n"},
        {xm + "--format flac /dev/full", "xmrender: /dev/full: cannot be written: No space left on device\n"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.command);
        const result r = run(c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
    }
    EXPECT_FALSE(fs::exists(dir / "out.mp3"));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ToolsTest, RenderingLoadsNoAudioOrWindowingLibrary) {
    // The dynamic loader lists every library it loads.
    const result r = run("LD_DEBUG=libs " + std::string(XMRENDER) + " --seconds 0.1 song.xm out.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader's list is there";
    for (const char* library :
         {"libSDL2", "libX11", "libasound", "libpulse", "libwayland", "libGL", "libsndfile"})
        EXPECT_EQ(r.err.find(library), std::string::npos) << library;
    // The encoders' library is loaded for a compressed file only.
    const result flac = run("LD_DEBUG=libs " + std::string(XMRENDER) + " --seconds 0.1 song.xm out.flac");
    EXPECT_EQ(flac.status, 0);
    EXPECT_NE(flac.err.find("libsndfile"), std::string::npos);
}

TEST_F(ToolsTest, WithoutASoundDeviceOneLineSaysSo) {
    // SDL's own choice of driver: on a machine without a sound card, ALSA's configuration errors
    // stay off the terminal and the player says what happened in one line.
    const result r = run("env -u SDL_AUDIODRIVER " + std::string(XMPLAY) + " --seconds 0.2 song.xm");
    if (r.status == 0) GTEST_SKIP() << "this machine has a sound device";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "xmplay: song.xm: no audio device to play on\n");
}

// At a terminal: raw keys, the terminal's modes given back however it ends. A pseudo-terminal
// runs xmplay (with SDL's dummy driver) and, once the position line shows, sends keys; the driver
// says the exit status and whether the modes after equal those before.
TEST_F(ToolsTest, AtATerminalKeysControlPlayingAndTheModesAreRestored) {
    std::ofstream(dir / "drive.py") << R"(import os, pty, signal, sys, termios, time
steps, command = sys.argv[1].split(), sys.argv[2:]
pid, master = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
before = termios.tcgetattr(master)
out = b''
def read(seconds):
    global out
    end = time.time() + seconds
    while time.time() < end:
        try:
            out += os.read(master, 4096)
        except OSError:
            return
def started():
    global out
    end = time.time() + 20
    while b' order ' not in out and time.time() < end:
        out += os.read(master, 4096)
started() # the position line: the keys are raw from here on (a slow build starts late)
for step in steps:
    time.sleep(0.6)
    if step == 'TERM':
        os.kill(pid, signal.SIGTERM)
    else:
        os.write(master, {'esc': b'\033', 'right': b'\033[C'}.get(step, step.encode()))
    read(0.3)
read(1.5)
_, status = os.waitpid(pid, 0)
after = termios.tcgetattr(master)
print(os.waitstatus_to_exitcode(status), 'restored' if after == before else 'changed')
sys.stdout.write(out.decode(errors='replace'))
)";
    fs::copy_file(dir / "song.xm", dir / "other.xm");
    const std::string play = "SDL_AUDIODRIVER=dummy python3 drive.py ";
    struct keysCase {
        std::string keys, files, first, shows; // shows: what the terminal shows
    };
    const std::vector<keysCase> cases{
        {"q", "song.xm", "0 restored", "song.xm"},
        {"esc", "song.xm", "0 restored", "song.xm"},
        {"h q", "song.xm", "0 restored", "left, right  previous, next order"},
        {"TERM", "song.xm", "143 restored", "song.xm"},
        {"2 q", "song.xm", "0 restored", "muted 2"},
        {"+ q", "song.xm", "0 restored", "volume 110%"},
        {"n q", "song.xm other.xm", "0 restored", "[2/2] other.xm"},
    };
    for (const keysCase& c : cases) {
        SCOPED_TRACE(c.keys);
        const result r = run(play + "'" + c.keys + "' " + XMPLAY + " " + c.files);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first) << r.out << r.err;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
    }
}

TEST_F(ToolsTest, PlayingRunsForItsTimeAndStopsOnAnInterrupt) {
    // SDL's dummy audio driver consumes the sound in real time without a sound card.
    const std::string env = "SDL_AUDIODRIVER=dummy ";
    const auto start = std::chrono::steady_clock::now();
    const result timed = run(env + XMRENDER + " --play --seconds 0.5 --solo 2 song.xm");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(timed.status, 0) << timed.err;
    EXPECT_GE(seconds, 0.5);
    EXPECT_EQ(timed.err, ""); // no position line when stderr is not a terminal
    // Without --seconds the song plays until it loops (4.8 s); Ctrl-C or SIGTERM end it sooner,
    // cleanly, with the status a shell gives for the signal.
    for (auto [signal, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
        const result interrupted =
            run(env + XMRENDER + " --play song.xm & sleep 0.5; kill -" + signal + " $!; wait $!");
        EXPECT_EQ(interrupted.status, status) << signal << ": " << interrupted.err;
        EXPECT_EQ(interrupted.err, "");
    }
    const result refused = run(env + XMRENDER + " --play --mute 7 song.xm");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "xmplay: --mute: channel 7 is not among the song's channels 1-2\n");
}

} // namespace
