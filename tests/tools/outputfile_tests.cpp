// Output files never harm a file: each kind of target, failures, signals, links, permissions.
#include "common/outputfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks that toolcli::outputFile replaces a regular file only by a commit and writes straight
// into pipes and devices. A test opens an output on a target in a temporary folder, or on a
// device, writes through file() and either commits or gives up. It then reads the target back and
// compares names() with the expected list, which shows up a stray temporary file. The folder is
// deleted when its object goes, so a test looks at it before returning.
class folder {
  public:
    folder() {
        std::string pattern = (fs::temp_directory_path() / "outputfile-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, hence the modifiable string, and makes a
        // folder that no other test shares.
        path = mkdtemp(pattern.data());
    }
    ~folder() { fs::remove_all(path); }
    fs::path operator/(const std::string& name) const { return path / name; }
    // Names in the folder, the dot-files (temporary files) included.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& e : fs::directory_iterator(path))
            result.push_back(e.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }
    fs::path path;
};

// A file that cannot be opened reads as an empty string. On a FIFO the open waits for a writer,
// and the read ends when the last writer closes.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// False can come from the open or from the commit. The output object is gone on return, so callers
// see the folder after its cleanup.
bool writeAndCommit(const std::string& target, const std::string& text, std::string& error) {
    toolcli::outputFile out;
    if (!out.open(target, error)) return false;
    std::fputs(text.c_str(), out.file());
    return out.commit(error);
}

TEST(OutputFile, RegularTargetsAreReplacedOnlyByACommit) {
    folder dir;
    const fs::path target = dir / "out.wav";
    put(target, "old");
    // A temporary name made by adding .part would overwrite this file, so its contents are checked
    // again at the end.
    put(dir / "out.wav.part", "the user's own file");
    {
        toolcli::outputFile out;
        std::string error;
        ASSERT_TRUE(out.open(target.string(), error)) << error;
        EXPECT_TRUE(out.seekable());
        std::fputs("new", out.file());
        EXPECT_EQ(contents(target), "old"); // nothing changes before the commit
        EXPECT_EQ(dir.names().size(), 3u);  // the temporary file sits beside the target
        ASSERT_TRUE(out.commit(error)) << error;
    }
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(contents(dir / "out.wav.part"), "the user's own file");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.wav", "out.wav.part"}));
}

TEST(OutputFile, AnAbandonedOutputLeavesTheTargetAndNoTemporaryFile) {
    folder dir;
    const fs::path target = dir / "out.png";
    put(target, "old");
    {
        toolcli::outputFile out;
        std::string error;
        ASSERT_TRUE(out.open(target.string(), error));
        std::fputs("half", out.file());
        // no commit: the work failed
    }
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.png"});
}

TEST(OutputFile, TargetKinds) {
    folder dir;
    put(dir / "real", "old");
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_directory(dir / "sub");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct targetCase {
        std::string target;
        bool opens;
        std::string errorHas;
    } cases[] = {
        {(dir / "absent").string(), true, ""},
        {(dir / "link").string(), true, ""},
        {(dir / "sub").string(), false, "Is a directory"},
        {(dir / "missing" / "x").string(), false, "No such file or directory"},
        {"/dev/null", true, ""},
    };
    for (const targetCase& c : cases) {
        SCOPED_TRACE(c.target);
        std::string error;
        EXPECT_EQ(writeAndCommit(c.target, "new", error), c.opens) << error;
        if (!c.opens) {
            EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
        }
    }
    // Through the link, the file it names got the output; the link is still a link.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(contents(dir / "real"), "new");
    EXPECT_EQ(contents(dir / "absent"), "new");
    // Renaming a temporary file over /dev/null would leave a regular file there; it must still be
    // a character device.
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // A FIFO is written directly: a reader gets the bytes, the FIFO stays a FIFO.
    std::string read;
    // Opening a FIFO for writing waits for a reader, so the reader starts first. Its read ends
    // only when the writing side is closed, so join() comes after the block that holds the output.
    std::thread reader([&] { read = contents(dir / "fifo"); });
    std::string error;
    {
        toolcli::outputFile out;
        ASSERT_TRUE(out.open((dir / "fifo").string(), error)) << error;
        EXPECT_FALSE(out.seekable());
        std::fputs("through the pipe", out.file());
        EXPECT_TRUE(out.commit(error)) << error;
    }
    reader.join();
    EXPECT_EQ(read, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"absent", "fifo", "link", "real", "sub"}));
}

TEST(OutputFile, PermissionsOfReplacedAndNewFiles) {
    folder dir;
    put(dir / "kept", "old");
    // 0640 differs from the 0644 that a new file gets under a umask of 022, so kept permissions
    // can be told from default ones.
    fs::permissions(dir / "kept", fs::perms(0640));
    std::string error;
    ASSERT_TRUE(writeAndCommit((dir / "kept").string(), "new", error));
    EXPECT_EQ(static_cast<int>(fs::status(dir / "kept").permissions()), 0640);
    // The umask belongs to the whole process and is inherited, so it is set for this file and then
    // put back: 0666 without the bits of 022 is 0644.
    const mode_t mask = umask(022);
    ASSERT_TRUE(writeAndCommit((dir / "fresh").string(), "new", error));
    umask(mask);
    EXPECT_EQ(static_cast<int>(fs::status(dir / "fresh").permissions()), 0644);
}

TEST(OutputFile, AFullDiskFailsTheCommit) {
    std::string error;
    toolcli::outputFile out;
    ASSERT_TRUE(out.open("/dev/full", error));
    // These 17 bytes normally fit the stdio buffer, so fputs reports nothing. /dev/full refuses
    // them when they are flushed, and commit() must notice.
    std::fputs("more than nothing", out.file());
    EXPECT_FALSE(out.commit(error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

TEST(OutputFile, ASignalLeavesNoTemporaryFile) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        folder dir;
        put(dir / "out", "old");
        // The child sends one byte once its temporary file exists and the parent blocks on it, so
        // the signal cannot come too early.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            toolcli::outputFile out;
            std::string error;
            // _exit runs no destructors, so the child does not delete the folder that the parent
            // still looks at.
            if (!out.open((dir / "out").string(), error)) _exit(3);
            std::fputs("half", out.file());
            std::fflush(out.file());
            (void)!write(ready[1], "x", 1);
            for (;;)
                pause();
        }
        char x;
        ASSERT_EQ(read(ready[0], &x, 1), 1);
        EXPECT_EQ(dir.names().size(), 2u); // the temporary file exists while the work runs
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        close(ready[0]);
        close(ready[1]);
        // The child must die of the signal itself, not exit with a code, so that a parent such as
        // a shell can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
        EXPECT_EQ(contents(dir / "out"), "old");
    }
}

TEST(OutputFile, SameFileSeesThroughLinks) {
    folder dir;
    put(dir / "a", "x");
    put(dir / "b", "x");
    fs::create_symlink(dir / "a", dir / "soft");
    fs::create_hard_link(dir / "a", dir / "hard");
    EXPECT_TRUE(toolcli::sameFile((dir / "a").string(), (dir / "a").string()));
    EXPECT_TRUE(toolcli::sameFile((dir / "a").string(), (dir / "soft").string()));
    EXPECT_TRUE(toolcli::sameFile((dir / "hard").string(), (dir / "soft").string()));
    EXPECT_TRUE(toolcli::sameFile((dir / "a").string(), (dir.path / "." / "a").string()));
    // a and b hold the same text but are two files: identity counts, not content.
    EXPECT_FALSE(toolcli::sameFile((dir / "a").string(), (dir / "b").string()));
    EXPECT_FALSE(toolcli::sameFile((dir / "a").string(), (dir / "absent").string()));
    EXPECT_FALSE(toolcli::sameFile("-", "-"));
}

} // namespace
