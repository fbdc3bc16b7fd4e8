// zanthopia-capture: the show rendered offline in virtual time. Each frame advances the time
// source to k * den / num seconds; the recording audio device "plays" the music in the same time and
// hands it over, so frame k lines up with music sample round(k * 44100 * den / num).
#include "interruption.h"
#include "join.h"
#include "options.h"
#include "outputs.h"
#include "picture.h"
#include "platformhooks.h"
#include "preflight.h"
#include "progress.h"

#include "common/cli.h"
#include "embedded/showModule.h"
#include "kernel/kernel.h"
#include "music/xmloader.h"
#include "render.h"
#include "shell/exception.h"
#include "show/framework.h"
#include "show/showdriver.h"
#include "win/addressspace.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <unistd.h>

namespace {

struct captureFinished {}; // thrown by the host when the capture ends: unwinds the show

// Drives the show: with --motion-blur N every frame is N iterations of the show's loop (sub-frames)
// at times spread over the shutter; the frames before the first written one are simulated the same
// way, so that a capture starting later sees the same history.
class captureHost : public showHost {
  public:
    captureHost(const captureOptions& options, captureOutputs* outputs, musicTap* tap)
        : options(options), outputs(outputs), tap(tap),
          filter(options.width, options.height, options.supersample, options.motionBlur) {
        if (options.stills.empty()) {
            first = options.firstFrame();
            end = first + options.frameCount();
        } else {
            for (double t : options.stills)
                stillFrames.insert(static_cast<std::int64_t>(std::llround(t * options.fps.value())));
            first = *stillFrames.begin();
            end = *stillFrames.rbegin() + 1;
        }
        direct = options.supersample == 1 && options.motionBlur == 1;
        progress = !options.quiet;
        tty = isatty(STDERR_FILENO);
    }

    void configure(setupConfig& config) override {
        config.useSetupDialog = false; // no dialog: the size is the capture's
        config.width = options.renderWidth();
        config.height = options.renderHeight();
        config.windowed = true;
    }

    void startupStep(const char* step) override {
        if (std::string(step) == "play")
            playStart = kernel::nowNanoseconds(); // show time 0, the music's start
    }

    bool drawFrame(const showFrameInfo& info) override { return wanted(info.frame / options.motionBlur); }

    void frameDone(device* d, const showFrameInfo& info, bool drawn) override {
        const int n = options.motionBlur;
        const std::int64_t frame = info.frame / n;
        const int sub = static_cast<int>(info.frame % n);
        if (sub == 0) record = frameRecord{info.showTime, info.order, info.row, info.sceneIndex % 7};
        if (drawn) {
            if (render.pixels.empty())
                render.pixels = outputs ? outputs->spare() : std::vector<std::uint32_t>{};
            if (!readBackBuffer(d, render))
                throw vok_d3d::exception("cannot read the picture back", "capture", 0);
            if (!direct) filter.add(render.pixels);
        }
        // The next sub-frame's time; after the last sub-frame that is the next frame's, and the
        // music of this whole frame has been played.
        const std::int64_t next = info.frame + 1;
        kernel::setVirtualTime(playStart + subframeNanoseconds(next / n, static_cast<int>(next % n), n,
                                                               options.shutter, options.fps));
        settleMixer();
        if (sub != n - 1) return;

        // The music of frame k is [S(k), S(k+1)); S(k+1) is rounded to the nearest sample, so the
        // device may be one sample short of it at the next frame's time: that sample comes with the
        // next frame's music, and the last frame's is fetched by finishMusic.
        const std::int64_t musicEnd = frameSample(frame + 1, options.fps);
        if (drawn) {
            capturedFrame out;
            out.number = frame + options.startNumber;
            if (direct) {
                out.width = render.width;
                out.height = render.height;
                out.pixels = std::move(render.pixels);
                render.pixels.clear();
            } else {
                out.width = options.width;
                out.height = options.height;
                filter.take(out.pixels);
            }
            if (tap && tap->take(frameSample(first, options.fps), musicEnd, music) < musicEnd - 1)
                throw vok_d3d::exception("the music recording fell behind the pictures", "capture", 0);
            if (outputs)
                outputs->deliver(std::move(out), music, record, musicEnd - frameSample(first, options.fps));
            if (written++ == 0) firstWritten = std::chrono::steady_clock::now();
        } else if (tap) {
            tap->take(frameSample(first, options.fps), 0, music); // the music before the first frame
        }
        if (progress) showProgress(frame, info);
        const bool last =
            frame + 1 >= end || interruptionSignal() != 0 || (outputs && outputs->failed(failure));
        if (last) {
            if (drawn) finishMusic(musicEnd);
            throw captureFinished{};
        }
    }

    // ", 41.2 frames per second" from the first written frame until every output was complete
    // (the encoder's last frames included), for the closing line.
    std::string rateText(std::chrono::steady_clock::time_point end) const {
        if (written < 2) return "";
        const double wall = std::chrono::duration<double>(end - firstWritten).count();
        if (wall <= 0) return "";
        char text[64];
        std::snprintf(text, sizeof text, ", %.1f frames per second", static_cast<double>(written - 1) / wall);
        return text;
    }

    void finishProgress() {
        if (progress && tty && shown) std::fputc('\n', stderr);
    }

    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t written = 0;
    std::string failure;

  private:
    // The rest of the last frame's music: the clock moves on (by less than a sample) until the
    // device has played it; no picture is drawn after this.
    void finishMusic(std::int64_t musicEnd) {
        if (!tap) return;
        const std::int64_t ns = playStart + sampleNanoseconds(musicEnd);
        if (ns > kernel::nowNanoseconds()) kernel::setVirtualTime(ns);
        settleMixer();
        tap->take(frameSample(first, options.fps), musicEnd, music);
        if (outputs && !music.empty()) outputs->deliverMusic(music);
    }

    bool wanted(std::int64_t frame) const {
        return stillFrames.empty() ? frame >= first : stillFrames.count(frame) != 0;
    }

    // Frames before the first written one are only simulated and go far faster, so the rate and
    // the time left count from the first written frame.
    void showProgress(std::int64_t frame, const showFrameInfo& info) {
        const auto now = std::chrono::steady_clock::now();
        if (frame + 1 < end && now - lastProgress < std::chrono::milliseconds(tty ? 250 : 5000)) return;
        lastProgress = now;
        shown = true;
        const int width = terminalWidth(STDERR_FILENO); // asked each time: the window may change
        if (written == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "playing up to %.2f s (not drawn)  show %7.2f s",
                          static_cast<double>(first) / options.fps.value(), info.showTime);
            std::string line = text;
            if (width > 0 && static_cast<int>(line.size()) >= width)
                line.resize(static_cast<std::size_t>(width - 1));
            std::fprintf(stderr, "%s%s%s", tty ? "\r" : "", line.c_str(), tty ? "\033[K" : "\n");
            std::fflush(stderr);
            return;
        }
        progressState state;
        // Stills count frames from the start of the show; a run counts the frames it writes.
        const std::int64_t base = stillFrames.empty() ? first : 0;
        state.done = frame + 1 - base;
        state.total = end - base;
        state.showTime = record.showTime;
        state.scene = record.scene;
        const double wall = std::chrono::duration<double>(now - firstWritten).count();
        state.rate = written > 1 && wall > 0 ? (written - 1) / wall : 0;
        if (!stillFrames.empty() && state.rate > 0) state.rate = 0; // stills: no meaningful rate
        state.bytes = outputs ? outputs->bytes() : 0;
        std::fprintf(stderr, "%s%s%s", tty ? "\r" : "", progressText(state, width).c_str(),
                     tty ? "\033[K" : "\n");
        std::fflush(stderr);
    }

    const captureOptions& options;
    captureOutputs* outputs;
    musicTap* tap;
    frameFilter filter;
    bool direct = true; // no supersampling or blur: the render is the frame
    capturedFrame render;
    std::vector<std::int16_t> music;
    frameRecord record;
    std::set<std::int64_t> stillFrames;
    std::int64_t playStart = 0;
    std::chrono::steady_clock::time_point firstWritten = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastProgress{};
    bool progress = true;
    bool tty = false;
    bool shown = false;
};

const char* const tool = "zanthopia-capture";

int fail(const std::string& message) {
    return toolcli::fail(tool, message);
}

std::string seconds(std::int64_t frames, frameRate fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / fps.value());
    return text;
}

// What was written, for the closing line.
std::string keptText(const captureOptions& o, const captureOutputs::result& r) {
    const std::int64_t frames = r.frames;
    std::string text = std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (o.stills.empty()) text += " (" + seconds(frames, o.fps) + ")";
    const bool pngs = !o.outDir.empty() && frames > 0;
    if (pngs) text += std::string(r.music ? " and music.wav" : "") + " in " + o.outDir;
    if (r.video) text += (pngs ? ", video " : " in ") + (o.video == "-" ? "standard output" : o.video);
    return text;
}
// The show's music from sample frame `first` to `end`, rendered by the replayer alone: the same
// samples the show plays (nothing is drawn).
bool renderShowMusic(std::int64_t first, std::int64_t end,
                     const std::function<bool(const std::int16_t*, std::size_t)>& sink) {
    const std::vector<std::uint8_t> bytes(showModule, showModule + showModule_size);
    std::string error;
    song* s = xmrender::loadModule(bytes, error);
    if (!s) return false;
    std::int64_t position = 0;
    const std::int64_t rendered = xmrender::renderSong(s, end, [&](const std::int16_t* samples, int count) {
        const std::int64_t start = position;
        position += count;
        if (position <= first) return true;
        const std::int64_t skip = std::max<std::int64_t>(0, first - start);
        return sink(samples + 2 * skip, static_cast<std::size_t>(count - skip));
    });
    freeSong(s);
    return rendered == end;
}
} // namespace

int main(int argc, char** argv) {
    captureOptions options;
    std::string error;
    int status = 0;
    switch (parseCaptureOptions(argc, argv, options, error, status)) {
    case parseResult::handled:
        return status;
    case parseResult::noOutput:
        std::fputs(error.c_str(), stderr);
        return 2;
    case parseResult::bad:
        return fail(error + " (see zanthopia-capture --help)");
    case parseResult::ok:
        break;
    }
    ignoreWriteSignals();
    if (!options.join.empty()) {
        std::int64_t frames = 0;
        if (!joinSegments(options, renderShowMusic, frames, error)) return fail(error);
        std::fprintf(stderr, "zanthopia-capture: %lld segments joined: %lld frames (%s) in %s\n",
                     static_cast<long long>(options.join.size()), static_cast<long long>(frames),
                     seconds(frames, options.fps).c_str(),
                     (options.video.empty() ? options.outDir : options.video).c_str());
        return toolcli::exitSuccess;
    }
    capturePlan plan;
    if (!checkCapture(options, plan, error)) return fail(error);
    addressspace::warnWhenTooSmall("zanthopia-capture"); // before the GL driver is loaded

    const bool run = options.stills.empty();
    // A video on standard output: whatever else would print there (a library's chatter) goes to
    // standard error instead, and ffmpeg gets the real one.
    int streamFd = -1;
    if (options.video == "-") {
        streamFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10); // clear of the fds ffmpeg is given
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    std::optional<captureOutputs> outputs;
    if (!options.dryRun || !options.log.empty()) { // --dry-run with --log: the log is still written
        outputs.emplace();
        const std::int64_t firstNumber = options.startNumber + (run ? options.firstFrame() : 0);
        if ((!options.outDir.empty() &&
             !outputs->openFrames(options.outDir, firstNumber, run, options.overwrite, error)) ||
            (!options.video.empty() && !outputs->openVideo(plan.video, options.width, options.height,
                                                           options.fps, options.video, streamFd, error)) ||
            (!options.log.empty() && !outputs->openLog(options.log, error))) {
            outputs->finish();
            return fail(error);
        }
    }

    // After the outputs are open: the shared output file's own handlers (delete and die) give way
    // to ours, which stop the capture cleanly and keep what is done.
    catchInterruptions();
    kernel::useVirtualTimeFromTickWrap();
    useOffscreenDevice();
    std::optional<musicTap> tap;
    if (run)
        tap.emplace(); // also for --dry-run, which times everything but the writing
    else
        useSilentAudio(); // the null device: the same timing, no sound card needed

    captureHost host(options, outputs ? &*outputs : nullptr, tap ? &*tap : nullptr);
    std::string showFailure;
    try {
        runShow(host);
    } catch (const captureFinished&) {
    } catch (const vok_d3d::quitException&) {
        showFailure = "the show was ended early";
    } catch (const vok_d3d::exception&) {
        showFailure = std::string("the show failed: ") + errorRecord.message + " (" + errorRecord.file +
                      ", line " + std::to_string(errorRecord.line) + ")";
    }
    host.finishProgress();
    captureOutputs::result result;
    result.frames = host.written;
    if (outputs) result = outputs->finish();
    const auto finished = std::chrono::steady_clock::now();
    const int signal = interruptionSignal();
    if (result.folderGone) {
        std::fprintf(stderr, "zanthopia-capture: %s was removed during the capture: its frames are gone%s\n",
                     options.outDir.c_str(),
                     result.video ? (", video " + options.video + " kept").c_str() : "");
        return 2;
    }
    if (!showFailure.empty()) {
        std::fprintf(stderr, "zanthopia-capture: %s; %s kept\n", showFailure.c_str(),
                     keptText(options, result).c_str());
        return 1;
    }
    if (!result.error.empty()) {
        std::fprintf(stderr, "zanthopia-capture: %s; stopped, %s kept\n", result.error.c_str(),
                     keptText(options, result).c_str());
        return 2;
    }
    if (signal != 0) {
        std::fprintf(stderr, "zanthopia-capture: stopped by %s; %s kept\n", interruptionName(signal),
                     keptText(options, result).c_str());
        return 128 + signal;
    }
    if (!host.failure.empty()) return fail(host.failure);
    std::fprintf(stderr, "zanthopia-capture: %s%s%s\n", keptText(options, result).c_str(),
                 options.dryRun ? " rendered, nothing written (--dry-run)" : "",
                 host.rateText(finished).c_str());
    return toolcli::exitSuccess;
}
