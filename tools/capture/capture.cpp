// zanthopia-capture: the show rendered offline in virtual time. Each frame advances the time
// source by exactly 1/fps; the recording audio device "plays" the music in the same time and
// writes it to a WAV, so frame k lines up with music sample k * 44100 / fps.
#include "framewriter.h"
#include "options.h"
#include "platformhooks.h"
#include "wavfile.h"

#include "kernel/kernel.h"
#include "shell/exception.h"
#include "show/framework.h"
#include "show/showdriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

struct captureFinished {}; // thrown by the host when the last frame is done: unwinds the show

const char* const sceneNames[7] = {"sculpture", "greetings", "blob", "title", "ending", "credits", "spikes"};

class captureHost : public showHost {
  public:
    captureHost(const captureOptions& options, pngQueue* pngs, videoPipe* video, std::FILE* log)
        : options(options), pngs(pngs), video(video), log(log) {
        if (options.stills.empty()) {
            first = options.firstFrame();
            end = first + options.frameCount();
        } else {
            for (double t : options.stills)
                stillFrames.insert(static_cast<std::int64_t>(std::llround(t * options.fps)));
            first = *stillFrames.begin();
            end = *stillFrames.rbegin() + 1;
        }
        progress = !options.quiet;
        tty = isatty(STDERR_FILENO);
    }

    void configure(setupConfig& config) override {
        config.useSetupDialog = false; // no dialog: the size is the capture's
        config.width = options.width;
        config.height = options.height;
        config.windowed = true;
    }

    void startupStep(const char* step) override {
        if (std::string(step) == "play") {
            playStart = kernel::nowNanoseconds(); // show time 0 and the start of the music
        }
    }

    bool drawFrame(const showFrameInfo& info) override {
        if (!stillFrames.empty()) return stillFrames.count(info.frame) != 0;
        return info.frame >= first;
    }

    void frameDone(device* d, const showFrameInfo& info, bool drawn) override {
        if (drawn) {
            capturedFrame frame;
            frame.number = stillFrames.empty() ? info.frame - first : info.frame;
            if (!readBackBuffer(d, frame))
                throw vok_d3d::exception("cannot read the picture back", "capture", 0);
            if (video && !video->write(frame)) {
                videoFailed = true;
                throw captureFinished{};
            }
            if (log)
                std::fprintf(log, "%s %.6f %d %d %d\n", frameFileName(frame.number).c_str(), info.showTime,
                             info.order, info.row, info.sceneIndex % 7);
            if (pngs) {
                std::string error;
                if (pngs->failed(error)) throw captureFinished{}; // a full disk: stop now, report below
                pngs->push(std::move(frame));
            }
            if (written++ == 0) firstRendered = std::chrono::steady_clock::now();
        }
        if (progress) showProgress(info);
        if (info.frame + 1 >= end) throw captureFinished{};
        kernel::setVirtualTime(playStart + frameNanoseconds(info.frame + 1, options.fps));
        settleMixer();
    }

    void finishProgress() {
        if (progress && tty) std::fputc('\n', stderr);
    }

    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t written = 0;
    bool videoFailed = false;

  private:
    // Frames before the first written one are only simulated and go far faster, so the rate and
    // the time left count from the first rendered frame.
    void showProgress(const showFrameInfo& info) {
        const auto now = std::chrono::steady_clock::now();
        if (info.frame + 1 < end && now - lastProgress < std::chrono::milliseconds(tty ? 200 : 5000)) return;
        lastProgress = now;
        if (stillFrames.empty() && info.frame < first) {
            std::fprintf(stderr, "%splaying up to %.2f s (not drawn)  show %7.2f s%s", tty ? "\r" : "",
                         static_cast<double>(first) / options.fps, info.showTime, tty ? "  " : "\n");
            std::fflush(stderr);
            return;
        }
        const std::int64_t done = info.frame + 1;
        double rate = 0;
        if (written > 0) {
            const double wall = std::chrono::duration<double>(now - firstRendered).count();
            rate = wall > 0 ? (written - 1) / wall : 0;
        }
        const double left = rate > 0 ? (end - done) / rate : 0;
        // Stills count frames from the start of the show; a run counts the frames it writes.
        const std::int64_t base = stillFrames.empty() ? first : 0;
        std::fprintf(stderr, "%sframe %lld/%lld  show %7.2f s  scene %d %-9s  %6.1f fps  %3d:%02d left%s",
                     tty ? "\r" : "", static_cast<long long>(done - base), static_cast<long long>(end - base),
                     info.showTime, info.sceneIndex % 7, sceneNames[info.sceneIndex % 7], rate,
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60, tty ? "  " : "\n");
        std::fflush(stderr);
    }

    const captureOptions& options;
    pngQueue* pngs;
    videoPipe* video;
    std::FILE* log;
    std::set<std::int64_t> stillFrames;
    std::int64_t playStart = 0;
    std::chrono::steady_clock::time_point firstRendered = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastProgress{};
    bool progress = true;
    bool tty = false;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "zanthopia-capture: %s\n", message.c_str());
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    captureOptions options;
    std::string error;
    if (!parseCaptureOptions(argc, argv, options, error))
        return fail(error + " (see zanthopia-capture --help)");
    if (options.help) {
        std::fputs(captureUsage, stdout);
        return 0;
    }
    if (!options.video.empty() && !ffmpegAvailable())
        return fail("--video needs ffmpeg, which is not installed (apt-get install ffmpeg); PNG frames and "
                    "music.wav can be written with --out instead");
    std::signal(SIGPIPE, SIG_IGN); // a dying ffmpeg is reported, not fatal

    std::error_code fsError;
    fs::path workDir;
    if (!options.outDir.empty()) {
        fs::create_directories(options.outDir, fsError);
        if (fsError || !fs::is_directory(options.outDir))
            return fail("cannot create the directory " + options.outDir);
        workDir = options.outDir;
    } else if (!options.dryRun) {
        workDir = fs::temp_directory_path() / ("zanthopia-capture-" + std::to_string(getpid()));
        fs::create_directories(workDir, fsError);
        if (fsError) return fail("cannot create a temporary directory");
    }
    if (options.dryRun)
        workDir = fs::temp_directory_path() / ("zanthopia-capture-" + std::to_string(getpid()));
    fs::create_directories(workDir, fsError);
    const fs::path recording = workDir / ".recording.wav";
    const fs::path videoOnly = workDir / ".video.mp4";

    std::optional<pngQueue> pngs;
    if (!options.outDir.empty())
        pngs.emplace(options.outDir,
                     std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4));
    std::optional<videoPipe> video;
    if (!options.video.empty()) {
        video.emplace();
        if (!video->open(videoOnly.string(), options.width, options.height, options.fps, error))
            return fail(error);
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
    if (!options.log.empty()) {
        log.reset(std::fopen(options.log.c_str(), "w"));
        if (!log) return fail("cannot write " + options.log);
    }

    kernel::useVirtualTime();
    // Start at a whole wrap of the tick count, so GetTickCount (which turns the morphing blob's
    // shell) reads 0 at start-up and every run renders the same pictures.
    constexpr std::int64_t tickWrap = std::int64_t{1} << 32; // milliseconds
    constexpr std::int64_t tickWrapNs = tickWrap * 1000000;
    kernel::setVirtualTime((kernel::nowNanoseconds() / tickWrapNs + 1) * tickWrapNs);
    useOffscreenDevice(options.width, options.height);
    const bool recordMusic = options.stills.empty() && !options.dryRun;
    if (recordMusic) {
        if (!selectRecordingAudio(recording.string(), error)) return fail(error);
    } else {
        useSilentAudio(); // the null device: the same timing, no sound card needed
    }

    captureHost host(options, pngs ? &*pngs : nullptr, video ? &*video : nullptr, log.get());
    int status = 0;
    try {
        runShow(host);
    } catch (const captureFinished&) {
    } catch (const vok_d3d::quitException&) {
        status = 1;
    } catch (const vok_d3d::exception&) {
        host.finishProgress();
        std::fprintf(stderr, "zanthopia-capture: the show failed: %s (%s, line %d)\n", errorRecord.message,
                     errorRecord.file, errorRecord.line);
        return 1;
    }
    host.finishProgress();
    if (status != 0) return fail("the show was ended early");
    if (host.videoFailed) return fail("ffmpeg stopped taking frames");

    if (pngs) {
        pngs->finish();
        if (pngs->failed(error)) return fail(error);
    }
    // The music of exactly the written frames, from the recording of the whole run.
    if (recordMusic) finishRecordingAudio();
    std::vector<std::int16_t> music;
    int rate = 0, channels = 0;
    const bool haveMusic = recordMusic;
    fs::path musicPath = workDir / "music.wav";
    if (haveMusic) {
        if (!readWav(recording.string(), music, rate, channels, error)) return fail(error);
        if (rate != wavRate || channels != wavChannels)
            return fail("the recording is not 16-bit stereo at 44.1 kHz");
        const std::int64_t from = frameSample(host.first, options.fps);
        const std::int64_t to = frameSample(host.end, options.fps);
        const std::vector<std::int16_t> cut = cutFrames(music, from, to - from);
        if (!writeWav(musicPath.string(), cut.data(), cut.size() / 2, error)) return fail(error);
    }
    fs::remove(recording, fsError);
    if (options.dryRun) fs::remove_all(workDir, fsError);

    if (video) {
        if (!video->close(error)) return fail(error);
        if (!muxWithMusic(videoOnly.string(), musicPath.string(), options.video, error)) return fail(error);
        fs::remove(videoOnly, fsError);
        if (options.outDir.empty()) fs::remove_all(workDir, fsError);
    }
    std::fprintf(stderr, "zanthopia-capture: %lld frame%s", static_cast<long long>(host.written),
                 host.written == 1 ? "" : "s");
    if (!options.outDir.empty())
        std::fprintf(stderr, " and %s in %s", haveMusic ? "music.wav" : "no music", options.outDir.c_str());
    if (!options.video.empty())
        std::fprintf(stderr, "%s%s", options.outDir.empty() ? " in " : ", video ", options.video.c_str());
    std::fputc('\n', stderr);
    return 0;
}
