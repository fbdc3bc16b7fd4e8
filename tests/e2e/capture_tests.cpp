// zanthopia-capture run as a video maker runs it: the music of any range is the replayer's own
// render from that sample on, adjacent ranges join without a gap, every container holds exactly
// the frames captured with music as long, outputs that cannot be written are refused before or
// stop the render with a reason, and SIGINT, SIGTERM or SIGHUP keep a consistent result. No run
// leaves a temporary file.
#include "png/pngfile.h"
#include "wav/wavfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Drives the built capture program through a shell and judges it from outside: by its exit status,
// its stderr, and the frames, music and videos it leaves on disk. Each test skips itself without a
// display, works in its own scratch folder, and reads results back with the project's PNG and WAV
// readers or with ffprobe and ffmpeg. Music is compared as interleaved 16-bit stereo, so a count
// of values is twice a count of sample frames. The reading helpers return an empty result on
// failure instead of throwing, so a size or emptiness check often comes before a comparison.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Looks only at whether one of the variables is set, not whether the display answers. With a wrong
// DISPLAY the tests run and fail instead of being skipped.
bool haveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("SDL_VIDEODRIVER");
}

// Both programs have to be there, since the capture's videos are read back with ffprobe as well as
// ffmpeg.
bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

// A file that cannot be opened reads as an empty string, so a search for an expected message then
// fails with nothing after the colon.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder for one test, removed at the end.
struct scratch {
    fs::path dir;
    explicit scratch(const std::string& name) {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        dir =
            fs::temp_directory_path() / ("zanthopia-capture-test-" + name + "-" + std::to_string(::getpid()));
        // A run that was killed may have left a folder under a reused process id, and its old
        // frames would count as this run's output.
        fs::remove_all(dir);
        fs::create_directories(dir / "tmp");
    }
    // A failed ASSERT returns from the test function, so this also clears up after failures, and
    // logs have to be put into the failure message before then. The error codes are dropped
    // because an exception that leaves a destructor ends the whole test program.
    ~scratch() {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
};

// Runs the capture with these arguments (a shell word list); its stderr goes to `errors`.
int capture(const std::string& arguments, const fs::path& errors, const std::string& prefix = "") {
    // The arguments are pasted in unquoted, so they may hold redirections such as `>out.mkv` as
    // well as options. They follow the default --size, and a second --size takes over, as the
    // refusal of 65x48 shows. The prefix comes first, for `ulimit` or `env`. The errors file is
    // truncated by each run, so it holds the last run's messages only.
    const int status = std::system((prefix + std::string(ZANTHOPIA_CAPTURE) + " --quiet --size 64x48 " +
                                    arguments + " 2>" + errors.string())
                                       .c_str());
    // An end other than a normal exit is moved out of the range 0 to 255, so it cannot pass for an
    // expected exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
}

// Returns left and right values in turn, two for each sample frame. An unreadable file gives an
// empty vector.
std::vector<std::int16_t> wavSamples(const fs::path& path) {
    std::vector<std::int16_t> samples;
    wavfile::format shape;
    std::string ignored;
    if (!wavfile::readFile(path.string(), samples, shape, ignored)) return {};
    return samples;
}

// Asks for RGB whatever the file holds, so there are three bytes to a pixel: 9,216 for a 64x48
// frame. An unreadable file gives an empty vector, and two of those compare as equal.
std::vector<std::uint8_t> pixels(const fs::path& path) {
    pngfile::decoded image;
    std::string ignored;
    if (!pngfile::readFile(path.string(), image, ignored, pngfile::readAs::rgb)) return {};
    return image.pixels;
}

// Sorted because a directory is listed in no fixed order. With zero-padded numbers the frames come
// in show order, and music.wav follows them since "m" sorts after "f"; the tests rely on it being
// last. A missing folder gives the same empty list as an empty one.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files a capture may never leave behind: partial frames, hidden temporaries, its old work folders.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        // The scratch folder makes tmp itself, so its presence is no leftover. What lies inside it
        // is, whatever the name, and the second loop collects that.
        if (name == "tmp") continue;
        if (name[0] == '.' || name.find("partial") != std::string::npos ||
            name.find("trial") != std::string::npos)
            found.push_back(entry.path().string());
    }
    // The runs' own temporary folder (TMPDIR) stays empty.
    for (const auto& entry : fs::directory_iterator(dir / "tmp", ignored))
        found.push_back(entry.path().string());
    return found;
}

// Six digits with leading zeros, so 17 gives frame_000017.png and sorting by name is sorting by
// number.
std::string frameName(std::int64_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(k));
    return name;
}

// Returns the command's standard output and drops its exit status, so callers must judge success
// from the text. Its stderr goes to the test's own.
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        // Appends by byte count and not as a C string, because decoded music passes through here
        // and is full of zero bytes.
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Video frames counted by decoding, and the music's length in sample frames at 44.1 kHz.
std::int64_t videoFrames(const fs::path& video) {
    // Empty or unreadable ffprobe output turns into 0 frames, which no test expects.
    return std::atoll(
        run("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
            "-of csv=p=0 '" +
            video.string() + "'")
            .c_str());
}
std::int64_t audioSamples(const fs::path& video) {
    // `wc` counts the bytes in the shell, so the decoded music is never held here. A stereo 16-bit
    // sample frame has 4 bytes: 229,320 bytes are 57,330 sample frames. Asking for 44100 puts
    // codecs that run at another rate, such as Opus, on the same scale.
    const std::string pcm =
        run("ffmpeg -v error -i '" + video.string() + "' -map 0:a:0 -f s16le -ac 2 -ar 44100 - | wc -c");
    return std::atoll(pcm.c_str()) / 4;
}
std::string streamKinds(const fs::path& video) {
    // Gives one line for each stream with the codec before the kind, such as "h264,video".
    return run("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 '" + video.string() +
               "'");
}

} // namespace

TEST(captureMusic, isTheReplayersRenderFromTheFirstFrameAndJoinsWithoutAGap) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    scratch s("join");
    // The whole range, its two halves, and the replayer's own render of the module.
    ASSERT_EQ(capture("--fps 12 --frames 30 --out " + (s.dir / "whole").string(), s.dir / "whole.txt"), 0)
        << readText(s.dir / "whole.txt");
    ASSERT_EQ(capture("--fps 12 --frames 17 --out " + (s.dir / "a").string(), s.dir / "a.txt"), 0);
    // std::to_string keeps six decimals, so the start is passed as 1.416667, which times 12 is
    // 17.000004. The capture has to land on frame 17 in spite of that.
    ASSERT_EQ(capture("--fps 12 --from " + std::to_string(17.0 / 12) + " --frames 13 --out " +
                          (s.dir / "b").string(),
                      s.dir / "b.txt"),
              0)
        << readText(s.dir / "b.txt");
    const fs::path reference = s.dir / "reference.wav";
    // Four seconds are 176,400 sample frames, more than the 110,250 that 30 frames at 12 fps need.
    ASSERT_EQ(std::system((std::string(XMRENDER) + " --seconds 4 " + ZANTHOPIA_MODULE + " " +
                           reference.string() + " 2>/dev/null")
                              .c_str()),
              0);

    const std::vector<std::int16_t> whole = wavSamples(s.dir / "whole" / "music.wav");
    const std::vector<std::int16_t> a = wavSamples(s.dir / "a" / "music.wav");
    const std::vector<std::int16_t> b = wavSamples(s.dir / "b" / "music.wav");
    const std::vector<std::int16_t> render = wavSamples(reference);
    // One frame at 12 fps is exactly 3,675 sample frames, so there is no rounding here: 30 frames
    // make 110,250, split into 62,475 for the first 17 and 47,775 for the other 13.
    ASSERT_EQ(whole.size(), 2u * 30 * 44100 / 12) << "the last frame's music is there";
    ASSERT_EQ(a.size(), 2u * (17 * 44100 / 12));
    ASSERT_EQ(b.size(), 2u * (30 * 44100 / 12 - 17 * 44100 / 12));
    // std::equal below takes its length from `whole` and would read past the end of a shorter
    // render, so this has to stop the test.
    ASSERT_GE(render.size(), whole.size());
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), render.begin()))
        << "the replayer's render, sample for sample";
    std::vector<std::int16_t> joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_TRUE(joined == whole) << "the halves joined are the whole";
    // B starts at frame 17: its music starts on that frame's sample of the render.
    EXPECT_TRUE(std::equal(b.begin(), b.end(), render.begin() + 2 * (17 * 44100 / 12)));
    // Silence would match silence in all the comparisons above, so there must be more than 1,000
    // values with an amplitude over 1000.
    EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](std::int16_t v) { return std::abs(v) > 1000; }),
              1000)
        << "the music is not silent";

    // Frames are numbered by their place in the show: b's start at frame_000017.png.
    for (int k = 0; k < 30; ++k) {
        const std::string name = frameName(k);
        const std::vector<std::uint8_t> w = pixels(s.dir / "whole" / name);
        // pixels() returns nothing for a missing file, and a frame missing from both folders would
        // otherwise count as equal.
        ASSERT_FALSE(w.empty()) << name;
        EXPECT_TRUE(pixels(s.dir / (k < 17 ? "a" : "b") / name) == w)
            << "frame " << k << " differs between the whole and its half";
    }
    // The first half holds frames 0 to 16. Frame 17 belongs to the second half alone, or joining
    // the folders would have it twice.
    EXPECT_FALSE(fs::exists(s.dir / "a" / "frame_000017.png"));
    EXPECT_TRUE(leftovers(s.dir).empty());
}

TEST(captureMusic, motionBlurLeavesTheMusicAsItIs) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    scratch s("blurmusic");
    ASSERT_EQ(capture("--fps 10 --frames 8 --out " + (s.dir / "plain").string(), s.dir / "plain.txt"), 0);
    ASSERT_EQ(capture("--fps 10 --frames 8 --motion-blur 3 --shutter 0.9 --supersample 2 --out " +
                          (s.dir / "blur").string(),
                      s.dir / "blur.txt"),
              0)
        << readText(s.dir / "blur.txt");
    // Blur and supersampling render more pictures for each output frame, and those extra pictures
    // must not move the music on.
    EXPECT_EQ(wavSamples(s.dir / "plain" / "music.wav"), wavSamples(s.dir / "blur" / "music.wav"));
    const std::vector<std::uint8_t> plain = pixels(s.dir / "plain" / "frame_000007.png");
    const std::vector<std::uint8_t> blurred = pixels(s.dir / "blur" / "frame_000007.png");
    // Has to come before the inequality, which a picture left at the supersampled size would
    // satisfy without any blur.
    ASSERT_EQ(plain.size(), blurred.size()) << "the output size is the asked size";
    EXPECT_NE(plain, blurred);
}

TEST(captureVideo, everyContainerHoldsTheFramesAndMusicAsLong) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct row {
        const char* file;
        const char* options;
        const char* video;
        const char* audio;
        std::int64_t audioFrame; // the codec's frame in samples at 44.1 kHz
    };
    const row rows[] = {
        {"a.mp4", "", "h264", "aac", 1024},  {"b.mp4", "--crf 28 --preset ultrafast", "h264", "aac", 1024},
        {"c.mkv", "", "h264", "flac", 4608}, {"d.mkv", "--lossless", "ffv1", "flac", 4608},
        {"e.webm", "", "vp9", "opus", 882},  {"f.mov", "", "prores", "pcm_s16le", 1},
    };
    scratch s("containers");
    // The same 13 is written out in the arguments below; change both together.
    const int frames = 13; // at 10 fps: 57,330 samples, in no codec's whole frames
    for (const row& r : rows) {
        const fs::path video = s.dir / r.file;
        ASSERT_EQ(capture(std::string("--fps 10 --frames 13 ") + r.options + " --video " + video.string(),
                          s.dir / "errors.txt"),
                  0)
            << r.file << ": " << readText(s.dir / "errors.txt");
        const std::string kinds = streamKinds(video);
        // The codec is searched for together with its stream kind, so a right name on the wrong
        // kind of stream does not pass.
        EXPECT_NE(kinds.find(std::string(r.video) + ",video"), std::string::npos) << r.file << ": " << kinds;
        EXPECT_NE(kinds.find(std::string(r.audio) + ",audio"), std::string::npos) << r.file << ": " << kinds;
        EXPECT_EQ(videoFrames(video), frames) << r.file;
        const std::int64_t samples = audioSamples(video);
        // A codec that works in fixed frames may pad the last one, so the length may be off by one
        // such frame. For example, 56 AAC frames of 1024 hold 57,344 samples, 14 more than the
        // 57,330 captured. PCM has no such frames and may differ by a single sample.
        EXPECT_LE(std::abs(samples - frames * 4410), r.audioFrame) << r.file << ": " << samples << " samples";
    }
    // At 60 fps a few frames hold less music than ffmpeg reads to open its music input (4096 sample
    // frames): the music must end before ffmpeg takes the pictures.
    const fs::path shortVideo = s.dir / "short.mp4";
    ASSERT_EQ(
        capture("--fps 60 --frames 3 --size 320x240 --video " + shortVideo.string(), s.dir / "errors.txt"), 0)
        << readText(s.dir / "errors.txt");
    EXPECT_EQ(videoFrames(shortVideo), 3);
    // Three frames at 60 fps are 3 * 735 = 2,205 sample frames, well below the 4,096 mentioned
    // above.
    EXPECT_LE(std::abs(audioSamples(shortVideo) - 3 * 735), 1024);
    EXPECT_TRUE(leftovers(s.dir).empty());
}

TEST(captureFailures, areReportedWithTheFileAndTheReasonAndLeaveNothingBehind) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    scratch s("failures");
    const fs::path locked = s.dir / "locked";
    fs::create_directories(locked);
    // Read and execute stay on because leftovers() walks into this folder, and its iterator throws
    // when it meets one it cannot open.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into any folder whatever its permissions: /sys is one it cannot write either.
    const std::string unwritable = ::geteuid() == 0 ? "/sys" : locked.string();
    // Every row's expected listing has this link in it, so a run that replaced or removed it would
    // show.
    fs::create_symlink("/dev/null", s.dir / "device.mp4");
    const bool ffmpeg = haveFfmpeg();
    struct row {
        std::string arguments;
        std::string prefix; // a shell prefix (a file size limit)
        int status;         // expected exit status
        std::string says;   // in the message
        bool needsFfmpeg;
        std::vector<std::string> files; // what the scratch folder holds afterwards (besides errors.txt, tmp)
    };
    const std::string d = s.dir.string();
    // The rows run in this order in one scratch folder and the expected listings build on each
    // other: "full" appears with the log row, and "limited" with the first row under a size limit.
    // A new row that leaves a folder behind must add it to the listings of all later rows.
    const std::vector<row> rows = {
        {"", "", 2, "Usage: zanthopia-capture", false, {"device.mp4", "locked"}},
        {"--fps 30", "", 2, "--out DIR", false, {"device.mp4", "locked"}},
        {"--video " + d + "/x.gif --out " + d + "/frames",
         "",
         2,
         "the known ones are .mp4, .mkv, .webm, .mov",
         false,
         {"device.mp4", "locked"}},
        {"--video /nonexistent/x.mp4",
         "",
         2,
         "cannot write /nonexistent/x.mp4: there is no directory",
         false,
         {"device.mp4", "locked"}},
        {"--size 65x48 --video " + d + "/x.mp4",
         "",
         2,
         "needs an even width and height, and 65x48 is odd",
         false,
         {"device.mp4", "locked"}},
        // A link to a device: the finished video would replace it by a rename.
        {"--video " + d + "/device.mp4",
         "",
         2,
         "not a regular file, so it is not replaced",
         false,
         {"device.mp4", "locked"}},
        {"--video " + d + "/x.webm --preset fast",
         "",
         2,
         "one of realtime, good, best",
         false,
         {"device.mp4", "locked"}},
        {"--video " + unwritable + "/x.mov",
         "",
         2,
         "cannot write into " + unwritable,
         false,
         {"device.mp4", "locked"}},
        {"--out " + unwritable + "/frames",
         "",
         2,
         "cannot create the directory " + unwritable + "/frames",
         false,
         {"device.mp4", "locked"}},
        {"--frames 3 --out " + d + "/full --log /dev/full",
         "",
         2,
         "cannot write /dev/full: No space left on device",
         false,
         {"device.mp4", "full", "locked"}},
        // music.wav outgrows a file size limit (96 blocks) after a few frames: the frames before are kept.
        {"--fps 10 --frames 40 --out " + d + "/limited",
         "ulimit -f 96; ",
         2,
         "cannot write " + d + "/limited/music.wav",
         false,
         {"device.mp4", "full", "limited", "locked"}},
        {"--fps 10 --frames 40 --video " + d + "/limited.mov",
         "ulimit -f 96; ",
         2,
         d + "/limited.mov",
         true,
         {"device.mp4", "full", "limited", "locked"}},
    };
    for (const row& r : rows) {
        if (r.needsFfmpeg && !ffmpeg) continue;
        // The limit in the prefix holds only for the shell of this one run. One frame at 10 fps
        // adds 17,640 bytes of music and 40 frames would need 705,600, so the limit is met early.
        // Going over it raises SIGXFSZ, which kills a process by default, so an exit status of 2
        // also shows that the capture outlives the signal and reports the failed write.
        const int status = capture(r.arguments, s.dir / "errors.txt", r.prefix);
        const std::string errors = readText(s.dir / "errors.txt");
        EXPECT_EQ(status, r.status) << r.arguments << ": " << errors;
        EXPECT_NE(errors.find(r.says), std::string::npos) << r.arguments << ": " << errors;
        std::vector<std::string> files = r.files;
        files.insert(files.end(), {"errors.txt", "tmp"});
        // filesIn() returns sorted names, so the expected ones must be sorted again after the two
        // additions.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(filesIn(s.dir), files) << r.arguments;
        EXPECT_TRUE(leftovers(s.dir).empty()) << r.arguments;
    }
    // What a stopped run keeps is consistent: whole frames and music.wav of exactly their length.
    const std::vector<std::string> kept = filesIn(s.dir / "limited");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "music.wav");
    // One of the files is the music and the others are frames. With 2 frames kept there are 3
    // files, and the music must have 2 * 4,410 * 2 = 17,640 values.
    EXPECT_EQ(wavSamples(s.dir / "limited" / "music.wav").size(), (kept.size() - 1) * 4410 * 2);
    EXPECT_TRUE(filesIn(s.dir / "full").empty()) << "the first frame's log line failed: nothing kept";
}

TEST(captureInterruption, keepsWhatWasRenderedAsAValidResultAndSaysSo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    const bool ffmpeg = haveFfmpeg();
    // Each signal gets a fresh folder, so the wait for frame 10 cannot be met by the run before.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        scratch s(name);
        const fs::path frames = s.dir / "frames", video = s.dir / "show.mkv", errors = s.dir / "errors.txt";
        // Spawned directly and not through a shell, so the pid that is signalled and waited for is
        // the capture's own. The 100 seconds are 2,000 frames, far more than are rendered before
        // the signal comes.
        std::vector<std::string> words = {ZANTHOPIA_CAPTURE, "--quiet",      "--size",    "64x48",
                                          "--fps",           "20",           "--seconds", "100",
                                          "--out",           frames.string()};
        if (ffmpeg) words.insert(words.end(), {"--video", video.string()});
        // These pointers go into the strings of `words`, which must not change until the process
        // is spawned. The list ends with a null pointer, as exec requires.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Its own process group, as a job in a terminal: Ctrl-C there sends SIGINT to the whole group.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Group 0 means a new group with the child's own pid as its number. The signal to -pid
        // below therefore reaches the capture and the children in its group, but not this test.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        pid_t pid = 0;
        // Passing on environ gives the capture the same display settings as the test.
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // Some frames in, stop it: SIGINT as the terminal sends it, SIGTERM as a job manager does,
        // SIGHUP as a closed terminal does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // After 120 seconds the wait is given up and the signal is sent all the same. The child is
        // then still collected, and the frame count below fails the test.
        while (!fs::exists(frames / "frame_000010.png") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(signal == SIGINT ? -pid : pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string said = readText(errors);
        ASSERT_TRUE(WIFEXITED(status)) << said;
        // The shell's convention for a signal: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
        // The assertion before it makes sure that the capture left by a normal exit and did not
        // die of the signal.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << said;
        EXPECT_NE(said.find("stopped by " + name), std::string::npos) << said;
        EXPECT_EQ(said.find("ffmpeg"), std::string::npos) << "ffmpeg is not blamed: " << said;

        std::vector<std::string> kept = filesIn(frames);
        // Frame 10 was seen, so at least frames 0 to 10 and music.wav are there, which makes 12
        // files.
        ASSERT_GE(kept.size(), 12u) << said;
        ASSERT_EQ(kept.back(), "music.wav");
        const std::size_t n = kept.size() - 1;
        // The kept names all differ, so when the last of n frames is numbered n-1 the others can
        // only be 0 to n-2. For n = 11 the number is "10", which gets four zeros:
        // frame_000010.png.
        EXPECT_EQ(kept[n - 1], "frame_" + std::string(6 - std::to_string(n - 1).size(), '0') +
                                   std::to_string(n - 1) + ".png")
            << "frames 0 .. n-1, no gap";
        // One frame at 20 fps is 2,205 sample frames, each with two values.
        EXPECT_EQ(wavSamples(frames / "music.wav").size(), n * 2205 * 2) << "music as long as the frames";
        EXPECT_NE(said.find(std::to_string(n) + " frames"), std::string::npos) << said;
        if (ffmpeg) {
            EXPECT_EQ(videoFrames(video), static_cast<std::int64_t>(n))
                << "a playable video of the same frames";
            EXPECT_LE(std::abs(audioSamples(video) - static_cast<std::int64_t>(n) * 2205), 4608);
        }
        EXPECT_TRUE(leftovers(s.dir).empty());
    }
}

namespace {
bool haveParallel() {
    // Runs the command instead of only looking for its name, so one that does not accept --version
    // counts as missing.
    return std::system("parallel --version >/dev/null 2>&1") == 0;
}

// The lines of ffmpeg's frame checksums of the video stream (timestamps and sizes included).
std::string videoChecksums(const fs::path& video) {
    std::string lines;
    // Lines that begin with '#' are the header of the checksum list, not frames. They are left out
    // so that only the frames themselves are compared.
    for (const std::string& line : [&] {
             std::vector<std::string> all;
             std::string text = run("ffmpeg -v error -i '" + video.string() + "' -map 0:v -f framemd5 -");
             std::size_t start = 0;
             while (start < text.size()) {
                 const std::size_t end = text.find('\n', start);
                 all.push_back(text.substr(start, end - start));
                 // Without this, `end + 1` would wrap round to 0 for a last line that has no
                 // newline, and the loop would start over for ever.
                 if (end == std::string::npos) break;
                 start = end + 1;
             }
             return all;
         }())
        if (!line.empty() && line[0] != '#') lines += line + "\n";
    return lines;
}

std::vector<std::int16_t> decodedMusic(const fs::path& video) {
    const std::string pcm =
        run("ffmpeg -v error -i '" + video.string() + "' -map 0:a:0 -f s16le -ac 2 -ar 44100 -");
    std::vector<std::int16_t> samples(pcm.size() / 2);
    // Copies the little-endian bytes as they are, so this needs a little-endian machine. Halving
    // the size above drops an odd last byte.
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// The lag in [-range, range] sample frames at which `b` best matches `a` around sample frame `at`
// (left channel, a window of 4096).
int bestLag(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, std::int64_t at,
            int range) {
    // Multiplies the two signals over the window for each lag and keeps the lag with the largest
    // sum; a positive one means that `b` is late. The start value lets even a negative first sum
    // win. Ties keep the earlier lag, so silence or a window outside the music gives -range and
    // not a false 0.
    double best = -1e300;
    int lag = 0;
    for (int l = -range; l <= range; ++l) {
        double sum = 0;
        for (std::int64_t i = at - 2048; i < at + 2048; ++i) {
            const std::int64_t j = i + l;
            // Near the ends of the music part of the window has no partner, and those pairs are
            // left out. Indexes are doubled because left and right take turns.
            if (i < 0 || j < 0 || 2 * i >= static_cast<std::int64_t>(a.size()) ||
                2 * j >= static_cast<std::int64_t>(b.size()))
                continue;
            sum += static_cast<double>(a[2 * i]) * b[2 * j];
        }
        if (sum > best) {
            best = sum;
            lag = l;
        }
    }
    return lag;
}

std::int64_t roundedSample(std::int64_t k, std::int64_t num, std::int64_t den) {
    // The sample nearest to frame k's start, k * 44100 * den / num, in whole numbers with halves
    // rounded up; k must not be negative. At 30000/1001, frame 2 starts at 2942.94: (176,576,400 +
    // 30,000) / 60,000 gives 2943. Each position is worked out from k itself, so rounding errors
    // do not add up over a long show.
    return (2 * k * 44100 * den + num) / (2 * num);
}
} // namespace

TEST(captureFarm, fourSegmentsThroughGnuParallelJoinIntoWhatOneRunWrites) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    if (!haveFfmpeg() || !haveParallel()) GTEST_SKIP() << "needs ffmpeg and GNU parallel";
    scratch s("farm");
    const std::string d = s.dir.string(), c = ZANTHOPIA_CAPTURE;
    // A broadcast rate: segment boundaries fall between music samples.
    const std::string range = " --quiet --size 64x48 --fps 30000/1001 --from 2 --frames 26 ";
    ASSERT_EQ(capture("--fps 30000/1001 --from 2 --frames 26 --lossless --video " + d + "/whole.mkv --out " +
                          d + "/whole",
                      s.dir / "errors.txt"),
              0)
        << readText(s.dir / "errors.txt");
    // Each job's number is its segment; -y, as a retried job meets its own earlier output.
    const std::string jobs = "cd " + d + " && parallel -j4 --halt now,fail=1 " + c + range +
                             "--segment {#}/4 -y --lossless --video seg{#}.mkv --out part{#} ::: a b c d 2>" +
                             d + "/parallel.txt && parallel -j4 --halt now,fail=1 " + c + range +
                             "--segment {#}/4 -y --video seg{#}.mp4 ::: a b c d 2>>" + d + "/parallel.txt";
    ASSERT_EQ(std::system(jobs.c_str()), 0) << readText(s.dir / "parallel.txt");
    // Lists the four outputs in show order, each with a space before it. An empty extension names
    // the PNG folders part1 to part4.
    auto list = [&](const char* stem, const char* ext) {
        std::string words;
        for (int i = 1; i <= 4; ++i)
            words += " " + d + "/" + stem + std::to_string(i) + ext;
        return words;
    };
    const std::string join = "--fps 30000/1001 --from 2 --join";
    ASSERT_EQ(capture(join + list("seg", ".mkv") + " --lossless --video " + d + "/joined.mkv",
                      s.dir / "errors.txt"),
              0)
        << readText(s.dir / "errors.txt");
    ASSERT_EQ(capture(join + list("part", "") + " --out " + d + "/joined", s.dir / "errors.txt"), 0)
        << readText(s.dir / "errors.txt");
    ASSERT_EQ(capture(join + list("seg", ".mp4") + " --video " + d + "/joined.mp4", s.dir / "errors.txt"), 0)
        << readText(s.dir / "errors.txt");

    // Lossless and PNG: frame for frame, sample for sample.
    const std::string checksums = videoChecksums(s.dir / "whole.mkv");
    // videoChecksums() is empty when ffmpeg fails, and two failures would pass as equal videos.
    EXPECT_FALSE(checksums.empty());
    EXPECT_EQ(videoChecksums(s.dir / "joined.mkv"), checksums);
    const std::vector<std::int16_t> music = wavSamples(s.dir / "whole" / "music.wav");
    // Two seconds are 59.94 frames at this rate, so the range starts at frame 60 and ends with
    // frame 85.
    const std::int64_t first = std::llround(2 * 30000.0 / 1001);
    // The length is the difference of two rounded positions: frame 86 starts at 126,546 and frame
    // 60 at 88,288, which leaves 38,258 sample frames. Segments cut at such positions add up
    // exactly, where lengths rounded one by one could leave a sample over or short.
    ASSERT_EQ(static_cast<std::int64_t>(music.size()),
              2 * (roundedSample(first + 26, 30000, 1001) - roundedSample(first, 30000, 1001)));
    EXPECT_TRUE(wavSamples(s.dir / "joined" / "music.wav") == music);
    EXPECT_TRUE(decodedMusic(s.dir / "joined.mkv") == music);
    EXPECT_EQ(filesIn(s.dir / "joined"), filesIn(s.dir / "whole"));
    for (std::int64_t k = first; k < first + 26; ++k)
        EXPECT_TRUE(pixels(s.dir / "joined" / frameName(k)) == pixels(s.dir / "whole" / frameName(k))) << k;

    // Lossy: the joined music lines up with the single run's at every seam.
    const std::vector<std::int16_t> lossy = decodedMusic(s.dir / "joined.mp4");
    EXPECT_EQ(videoFrames(s.dir / "joined.mp4"), 26);
    // The subtraction is unsigned and wraps when the lossy music is the shorter one; the cast
    // turns it back into a negative difference. Halving makes sample frames out of values.
    EXPECT_LE(std::abs(static_cast<std::int64_t>(lossy.size() - music.size())) / 2, 1024);
    for (int seam = 1; seam < 4; ++seam) {
        // Whole-number division puts the seams 6, 13 and 19 frames into the range. The music
        // starts with the range, so its first position is taken off: the first seam is at 97,117 -
        // 88,288 = 8,829.
        const std::int64_t at =
            roundedSample(first + seam * 26 / 4, 30000, 1001) - roundedSample(first, 30000, 1001);
        EXPECT_EQ(bestLag(music, lossy, at, 300), 0) << "seam " << seam;
    }
    EXPECT_TRUE(leftovers(s.dir).empty());
}

TEST(captureVideo, lossyStreamsAreConvertedAndTaggedAsBt709) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    scratch s("colours");
    for (const char* file : {"a.mp4", "b.webm", "c.mov", "d.mkv"}) {
        const fs::path video = s.dir / file;
        ASSERT_EQ(capture("--frames 1 --video " + video.string(), s.dir / "errors.txt"), 0)
            << readText(s.dir / "errors.txt");
        // ffprobe prints the fields in its own order and not in the order asked for, which is why
        // the expected text starts with the range.
        EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries "
                      "stream=color_space,color_primaries,color_transfer,color_range -of default=nw=1 '" +
                      video.string() + "'"),
                  "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n")
            << file;
    }
    // The saturated greens at 57 s, decoded as a player decodes BT.709 (with exact rounding).
    ASSERT_EQ(capture("--size 1280x720 --from 57 --frames 1 --out " + (s.dir / "green").string() +
                          " --video " + (s.dir / "green.mp4").string(),
                      s.dir / "errors.txt"),
              0)
        << readText(s.dir / "errors.txt");
    // No --fps is given, so 57 seconds at the default 60 fps is frame 3420.
    const std::vector<std::uint8_t> png = pixels(s.dir / "green" / frameName(3420));
    const std::string decoded =
        run("ffmpeg -v error -i '" + (s.dir / "green.mp4").string() +
            "' -vf scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,format=rgb24 "
            "-f rawvideo -");
    // The loop below indexes both buffers with one counter, so a failed or short decode has to
    // stop here.
    ASSERT_EQ(decoded.size(), png.size());
    double error[3] = {0, 0, 0}, green = 0;
    for (std::size_t i = 0; i < png.size(); ++i) {
        // The decoded bytes are chars, which may be signed: 200 would read as -56 without the cast
        // to an unsigned byte. The position modulo 3 picks the channel.
        error[i % 3] += std::abs(static_cast<int>(static_cast<std::uint8_t>(decoded[i])) - png[i]);
        if (i % 3 == 1) green += png[i];
    }
    const double n = static_cast<double>(png.size() / 3);
    // A wrong colour matrix shows most in saturated colours. On a dull frame the small error
    // allowed below would prove little.
    EXPECT_GT(green / n, 120) << "the frame is the green one";
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(error[c] / n, 1.5) << "channel " << c;
}

TEST(captureVideo, publishingChoicesAreInTheFile) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    scratch s("publishing");
    const fs::path video = s.dir / "a.mp4";
    // 60 frames at 29.97: keyframes at most two seconds (59 frames) apart, none after 0 without it.
    ASSERT_EQ(capture("--fps 29.97 --frames 150 --title Zanthopia --metadata artist=us --video " +
                          video.string() + " --out " + (s.dir / "frames").string(),
                      s.dir / "errors.txt"),
              0)
        << readText(s.dir / "errors.txt");
    const std::string flags =
        run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + video.string() +
            "'");
    // ffprobe prints one line of flags for each packet, and a keyframe's line starts with K. The
    // lines are counted as well, which shows that there is one packet for each of the 150 frames.
    std::vector<int> keys;
    int index = 0;
    for (std::size_t at = 0; at < flags.size();) {
        const std::size_t end = flags.find('\n', at);
        if (flags[at] == 'K') keys.push_back(index);
        ++index;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ASSERT_EQ(index, 150);
    // The end of the video is added as if it were a keyframe, so the stretch after the last real
    // one is checked too. Keyframes at 0, 59 and 118 would give gaps of 59, 59 and 32.
    keys.push_back(150);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 59) << "keyframe gap before frame " << keys[i];
    EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=title,artist -of default=nw=1 '" +
                  video.string() + "'"),
              "TAG:title=Zanthopia\nTAG:artist=us\n");
    // The rate was given as 29.97 and must be stored as the exact broadcast fraction.
    EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 '" +
                  video.string() + "'"),
              "30000/1001\n");
    // Frame 150 starts at 220,720.5, exactly between two samples. It is rounded up to 220,721, so
    // the file must have 441,442 values.
    EXPECT_EQ(static_cast<std::int64_t>(wavSamples(s.dir / "frames" / "music.wav").size()),
              2 * roundedSample(150, 30000, 1001));
}

TEST(captureOutputs, areReplacedOnlyWithYesAndNeverKeepOldFrames) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    scratch s("overwrite");
    const std::string d = s.dir.string();
    const bool ffmpeg = haveFfmpeg();
    const std::string video = ffmpeg ? " --video " + d + "/v.mkv" : "";
    ASSERT_EQ(capture("--fps 10 --frames 6 --out " + d + "/f" + video, s.dir / "errors.txt"), 0);
    struct row {
        std::string arguments;
        int status;
        std::string says;
        std::size_t frames; // in f afterwards
    };
    // The order matters: the three refusals must leave the six frames of the first capture alone,
    // and only then does -y replace them. Without ffmpeg there is no video to protect, so the
    // third row gives --out twice and expects the later one to be refused.
    const row rows[] = {
        {"--fps 10 --frames 3 --out " + d + "/f", 2,
         "holds the frames of an earlier capture; -y removes them", 6},
        {"--fps 10 --frames 3 -n --out " + d + "/f", 2, "which -n keeps", 6},
        {"--fps 10 --frames 3 --out " + d + "/g" + (ffmpeg ? video : " --out " + d + "/f"), 2,
         ffmpeg ? "v.mkv exists; -y replaces it" : "holds the frames", 6},
        // Three frames into the folder of six: the old frames 3 to 5 go.
        {"--fps 10 --frames 3 -y --out " + d + "/f" + video, 0, "3 frames", 3},
    };
    for (const row& r : rows) {
        EXPECT_EQ(capture(r.arguments, s.dir / "errors.txt"), r.status) << r.arguments;
        EXPECT_NE(readText(s.dir / "errors.txt").find(r.says), std::string::npos)
            << r.arguments << ": " << readText(s.dir / "errors.txt");
        EXPECT_EQ(filesIn(s.dir / "f").size(), r.frames + 1) << r.arguments; // and music.wav
    }
    if (ffmpeg) {
        EXPECT_EQ(videoFrames(s.dir / "v.mkv"), 3);
    }
    // The refusal over the existing video must come before any output folder is made.
    EXPECT_FALSE(fs::exists(s.dir / "g"));
    // What a run killed outright leaves (its temporary music and a half-written frame) the next
    // run into the folder removes.
    fs::create_directories(s.dir / "killed");
    std::ofstream(s.dir / "killed" / ".music.wav.partial") << "RIFF";
    std::ofstream(s.dir / "killed" / "frame_000007.png.partial") << "PNG";
    // Runs without -y, so partial files alone must not be taken for an earlier capture.
    ASSERT_EQ(capture("--fps 10 --frames 2 --out " + d + "/killed", s.dir / "errors.txt"), 0)
        << readText(s.dir / "errors.txt");
    // The listing includes hidden files, so an exact match shows that both partial files are gone.
    EXPECT_EQ(filesIn(s.dir / "killed"),
              (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "music.wav"}));
    EXPECT_TRUE(leftovers(s.dir).empty());
}

TEST(captureVideo, streamsToStandardOutputAndNamedPipes) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    scratch s("streams");
    const std::string d = s.dir.string();
    // The video is the whole of standard output (nothing else is printed there).
    ASSERT_EQ(capture("--fps 10 --frames 7 --video - --format mkv >" + d + "/out.mkv", s.dir / "errors.txt"),
              0)
        << readText(s.dir / "errors.txt");
    EXPECT_EQ(videoFrames(s.dir / "out.mkv"), 7);
    // Standard output is a regular file here too, so the refusal has to go by the format and not
    // by where the output leads.
    EXPECT_EQ(capture("--fps 10 --frames 7 --video - --format mp4 >" + d + "/out.mp4", s.dir / "errors.txt"),
              2);
    EXPECT_NE(readText(s.dir / "errors.txt").find(".mkv and .webm stream"), std::string::npos)
        << readText(s.dir / "errors.txt");
    ASSERT_EQ(::mkfifo((s.dir / "pipe.webm").c_str(), 0600), 0);
    // A reader on the pipe, waited for after the capture.
    const std::string piped = "bash -c 'cat " + d + "/pipe.webm >" + d + "/got.webm & reader=$!; " +
                              ZANTHOPIA_CAPTURE + " --quiet --size 64x48 --fps 10 --frames 7 --video " + d +
                              "/pipe.webm 2>" + d + "/errors.txt; status=$?; wait $reader; exit $status'";
    ASSERT_EQ(std::system(piped.c_str()), 0) << readText(s.dir / "errors.txt");
    EXPECT_EQ(videoFrames(s.dir / "got.webm"), 7);
    EXPECT_TRUE(leftovers(s.dir).empty());
}

TEST(captureMessages, sayWhatHappenedAndNothingElse) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    scratch s("messages");
    const std::string d = s.dir.string();
    // A headless machine (no display, no session): no library's complaint reaches the user.
    EXPECT_EQ(capture("--frames 2 --dry-run", s.dir / "errors.txt",
                      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "),
              0);
    EXPECT_EQ(readText(s.dir / "errors.txt").find("XDG_RUNTIME_DIR"), std::string::npos)
        << readText(s.dir / "errors.txt");
    // The output folder removed during the capture is reported as removed, not as frames kept.
    const std::string script =
        "cd " + d + " && (" + ZANTHOPIA_CAPTURE +
        " --quiet --size 64x48 --fps 20 --seconds 100 --out f 2>errors.txt; echo $? >status) & "
        "cd " +
        d +
        " && for i in $(seq 2400); do [ -e f/frame_000005.png ] && break; "
        "sleep 0.05; done; rm -rf f; wait";
    ASSERT_EQ(std::system(("bash -c '" + script + "'").c_str()), 0);
    // The final `wait` hides how the capture ended, so the background job writes its exit status
    // to a file.
    EXPECT_EQ(readText(s.dir / "status"), "2\n");
    const std::string said = readText(s.dir / "errors.txt");
    EXPECT_NE(said.find("f was removed during the capture"), std::string::npos) << said;
    EXPECT_EQ(said.find("kept"), std::string::npos) << said;
}
