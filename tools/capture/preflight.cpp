/*
 * Refuses a capture that cannot succeed before anything is rendered, with one line in `error`
 * saying why. checkCapture is the way in: it tests the length of the music file, then the video
 * through checkVideo, then the output folder, and stops at the first failure. checkVideo settles
 * the format first, because its later tests read plan.video, then goes from the options and the
 * path to the costlier steps of asking ffmpeg what it has and running a test encode beside the
 * target. A stream or named pipe gets no test encode, so for those ffmpegReady is the last word.
 */
#include "preflight.h"

#include "ffmpegprocess.h"
#include "framewriter.h"
#include "musicfile.h"
#include "videoencoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Declared ahead because checkVideo calls it and is defined first.
bool ffmpegReady(const captureOptions& o, const capturePlan& plan, std::string& error);

// ffmpeg interleaves pictures with music packets of a tenth of a second; above this rate the
// pictures it holds meanwhile outgrow what the pipes and its input queues take.
constexpr int maxVideoFps = 240;

std::string sizeName(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// A file can be made in `directory`: one is created and removed again.
bool writableDirectory(const std::string& directory, std::string& error) {
    // mkstemp overwrites the six X's in place, so afterwards `probe` holds the real name that
    // unlink needs.
    std::string probe = directory + "/.zanthopia-capture-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write into " + directory + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool checkVideo(const captureOptions& o, capturePlan& plan, std::string& error) {
    // Exactly 240 passes; the rate is compared as a fraction's value, so 240.5 is refused.
    if (o.fps.value() > maxVideoFps) {
        error = "--video takes at most " + std::to_string(maxVideoFps) + " frames per second, not " +
                o.fps.text() + "; --out writes PNG frames at any rate";
        return false;
    }
    // Fills plan.video, which every test below relies on for the description, the even sizes and
    // whether the container streams.
    if (!chooseVideoFormat(o.video, videoChoice(o), plan.video, error)) return false;
    std::error_code fsError;
    const bool stream = o.video == "-";
    // With an error code, a path that does not exist yet gives false here instead of an exception.
    const bool fifo = !stream && fs::is_fifo(o.video, fsError);
    if ((stream || fifo) && !plan.video.streams) {
        error = "cannot write " + plan.video.description + " to " + (stream ? "standard output" : "a pipe") +
                ": the container's index is written at the end, after seeking back; .mkv and .webm stream";
        return false;
    }
    if (stream && isatty(STDOUT_FILENO)) {
        error = "--video - writes the video to standard output, which is a terminal: redirect it or pipe it";
        return false;
    }
    // 4:2:2 halves the chroma across but not down, so an odd height is fine. For 1279x719 the
    // message offers 1280x719 or 1278x719.
    if (plan.video.evenWidth && o.width % 2 != 0) {
        error = plan.video.description + " in 4:2:2 needs an even width, and " + sizeName(o.width, o.height) +
                " is odd: use --size " + sizeName(o.width + 1, o.height) + " or " +
                sizeName(o.width - 1, o.height);
        return false;
    }
    if (plan.video.evenSize && (o.width % 2 != 0 || o.height % 2 != 0)) {
        // Only an odd side is moved: 1279x720 suggests 1280x720 upwards and 1278x720 downwards.
        const int w = o.width + o.width % 2, h = o.height + o.height % 2;
        error = plan.video.description + " needs an even width and height, and " +
                sizeName(o.width, o.height) + " is odd: use --size " + sizeName(w, h) + " or " +
                sizeName(o.width - o.width % 2, o.height - o.height % 2);
        // The length test comes first because substr with size() - 4 would wrap around on a
        // shorter path and throw.
        if (!o.lossless && o.video.size() > 4 && o.video.substr(o.video.size() - 4) == ".mkv")
            error += " (or --lossless, which takes any size)";
        return false;
    }
    if (!stream && fs::is_directory(o.video, fsError)) {
        error = "cannot write " + o.video + ": it is a directory";
        return false;
    }
    // The finished video replaces the target by a rename: never a device. A named pipe is written
    // directly.
    if (!stream && !fifo && fs::exists(fs::symlink_status(o.video, fsError)) &&
        !fs::is_regular_file(fs::symlink_status(o.video, fsError))) {
        // symlink_status does not follow links, so a symbolic link is refused even when it leads
        // to a regular file: the rename would replace the link itself.
        error = "cannot write " + o.video + ": not a regular file, so it is not replaced";
        return false;
    }
    if (!stream && !fifo && fs::exists(o.video, fsError) && !o.overwrite) {
        error = o.video + " exists" + (o.noOverwrite ? " and -n keeps it" : "; -y replaces it");
        return false;
    }
    if (stream || fifo) return ffmpegReady(o, plan, error); // no test encode: it would write into the stream
    const fs::path parent = fs::path(o.video).parent_path();
    // A bare name such as show.mkv has an empty parent path, which stands for the current
    // directory.
    const std::string directory = parent.empty() ? "." : parent.string();
    if (!fs::is_directory(directory, fsError)) {
        error = "cannot write " + o.video + ": there is no directory " + directory;
        return false;
    }
    if (!writableDirectory(directory, error)) return false;
    if (!ffmpegReady(o, plan, error)) return false;
    // Whatever else the encoder refuses (a size, an option) it says now, not after the render.
    const std::string trial =
        (fs::path(directory) / ("." + fs::path(o.video).filename().string() + ".trial")).string();
    // For out/show.mp4 the trial is out/.show.mp4.trial: on the same file system as the target,
    // and the target itself stays untouched.
    if (!tryVideoFormat(plan.video, o.width, o.height, o.fps, trial, error)) {
        // The right-hand side is built in full before the assignment, so ffmpeg's own reason in
        // `error` survives at the end of the new text.
        error = "a test encode of " + sizeName(o.width, o.height) + " " + plan.video.description +
                " failed: " + error;
        return false;
    }
    return true;
}

// Builds of ffmpeg differ in what they include, so the muxer and both chosen encoders are looked
// up by name. plan.video must be filled before the call.
bool ffmpegReady(const captureOptions& o, const capturePlan& plan, std::string& error) {
    if (!ffmpegInstalled()) {
        error = "--video needs ffmpeg, which is not installed (apt-get install ffmpeg); PNG frames and "
                "music.wav can be written with --out instead";
        return false;
    }
    if (!ffmpegHas("-muxers", plan.video.muxer)) {
        error = "this ffmpeg cannot write " + plan.video.muxer + " files (" + o.video + ")";
        return false;
    }
    for (const std::string& encoder : {plan.video.videoEncoder, plan.video.audioEncoder})
        if (!ffmpegHas("-encoders", encoder)) {
            error = "this ffmpeg has no " + encoder + " encoder, which " + plan.video.description + " needs";
            return false;
        }
    return true;
}
} // namespace

encodingChoice videoChoice(const captureOptions& o) {
    encodingChoice c;
    c.lossless = o.lossless;
    c.crf = o.crf;
    c.preset = o.preset;
    c.container = o.format;
    c.fps = o.fps.value();
    c.keyint = o.keyint;
    c.pixelFormat = o.pixelFormat;
    c.audioCodec = o.audioCodec;
    c.audioBitrate = o.audioBitrate;
    c.metadata = o.metadata;
    c.encoderOptions = o.encoderOptions;
    return c;
}

bool holdsFrames(const std::string& directory) {
    std::error_code fsError;
    // A folder that cannot be opened gives an empty range with the error code set, so the answer
    // is then false.
    for (const auto& entry : fs::directory_iterator(directory, fsError)) {
        const std::string name = entry.path().filename().string();
        if (isFrameFileName(name) || name == "music.wav") return true;
    }
    return false;
}

bool checkCapture(const captureOptions& o, capturePlan& plan, std::string& error) {
    // A capture of stills skips the length test below.
    const bool run = o.stills.empty();
    if (run && !o.outDir.empty()) {
        const std::int64_t first = o.firstFrame();
        // A sample frame is two channels of 16 bits, so 4 bytes: ten seconds at 44.1 kHz are
        // 441000 sample frames, or 1764000 bytes. The length is the difference of two positions
        // counted from the start, not a rounded length per frame times the count.
        const std::uint64_t bytes =
            4 * static_cast<std::uint64_t>(frameSample(first + o.frameCount(), o.fps) -
                                           frameSample(first, o.fps));
        if (bytes > wavfile::maxDataBytes) {
            error = "music.wav of " +
                    std::to_string(static_cast<std::int64_t>(o.frameCount() / o.fps.value())) +
                    " s would be larger than a WAV file can be (4 GiB, 6 h 45 min); capture less at a time";
            return false;
        }
    }
    // The video is checked before the output folder is made, so a refused video leaves no new
    // folder behind.
    if (!o.video.empty() && !checkVideo(o, plan, error)) return false;
    if (!o.outDir.empty()) {
        std::error_code fsError;
        fs::create_directories(o.outDir, fsError);
        // The outcome is judged by whether the folder is there; fsError only adds the reason when
        // there is one.
        if (!fs::is_directory(o.outDir)) {
            error = "cannot create the directory " + o.outDir + (fsError ? ": " + fsError.message() : "");
            return false;
        }
        if (!writableDirectory(o.outDir, error)) return false;
        // With -y the old frames are not even looked for, and nothing is removed here.
        if (!o.overwrite && holdsFrames(o.outDir)) {
            error = o.outDir + " holds the frames of an earlier capture" +
                    (o.noOverwrite ? ", which -n keeps" : "; -y removes them first");
            return false;
        }
    }
    return true;
}
