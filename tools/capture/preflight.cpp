/*
 * Checks a capture's options against the file system and the installed ffmpeg before any
 * rendering, and fills in the plan along the way. checkCapture tests the WAV length, then the
 * video, then the output directory, and the first refusal ends the check with its reason in error.
 * Within the video part the cheap tests come first and a real one-frame encode last, since that
 * one starts ffmpeg with the format chosen earlier.
 */
#include "preflight.h"

#include "ffmpegprocess.h"
#include "musicfile.h"
#include "videoencoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// ffmpeg interleaves pictures with music packets of a tenth of a second; above this rate the
// pictures it holds meanwhile outgrow what the pipes and its input queues take.
constexpr int maxVideoFps = 240;

std::string sizeName(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// A file can be made in `directory`: one is created and removed again.
bool writableDirectory(const std::string& directory, std::string& error) {
    // mkstemp overwrites the six X in place, which is why probe is a mutable string and why the
    // unlink below finds the real name. Creating a file also catches what permission bits don't
    // show, such as a read-only mount.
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
    if (o.fps > maxVideoFps) {
        error = "--video takes at most " + std::to_string(maxVideoFps) + " frames per second, not " +
                std::to_string(o.fps) + "; --out writes PNG frames at any rate";
        return false;
    }
    // Fills plan.video, which the size, muxer, encoder and trial checks below all read, so it has
    // to come before them.
    if (!chooseVideoFormat(o.video, encodingChoice{o.lossless, o.crf, o.preset}, plan.video, error))
        return false;
    if (plan.video.evenSize && (o.width % 2 != 0 || o.height % 2 != 0)) {
        // Offers the nearest even sizes above and below: 1281x721 gives 1282x722 and 1280x720. A
        // side that is already even stays as it is in both.
        const int w = o.width + o.width % 2, h = o.height + o.height % 2;
        error = plan.video.description + " needs an even width and height, and " +
                sizeName(o.width, o.height) + " is odd: use --size " + sizeName(w, h) + " or " +
                sizeName(o.width - o.width % 2, o.height - o.height % 2);
        if (!o.lossless && o.video.size() > 4 && o.video.substr(o.video.size() - 4) == ".mkv")
            error += " (or --lossless, which takes any size)";
        return false;
    }
    std::error_code fsError;
    // is_directory follows symbolic links, so a link to a directory gets this message too.
    if (fs::is_directory(o.video, fsError)) {
        error = "cannot write " + o.video + ": it is a directory";
        return false;
    }
    // The finished video replaces the target by a rename: never a device or a pipe.
    if (fs::exists(fs::symlink_status(o.video, fsError)) &&
        !fs::is_regular_file(fs::symlink_status(o.video, fsError))) {
        // symlink_status looks at the link itself, so a symbolic link is refused even when it
        // points to a regular file or to nothing. A name that doesn't exist yet passes.
        error = "cannot write " + o.video + ": not a regular file, so it is not replaced";
        return false;
    }
    // A bare name such as clip.mp4 has an empty parent path, which stands for the current
    // directory.
    const fs::path parent = fs::path(o.video).parent_path();
    const std::string directory = parent.empty() ? "." : parent.string();
    if (!fs::is_directory(directory, fsError)) {
        error = "cannot write " + o.video + ": there is no directory " + directory;
        return false;
    }
    if (!writableDirectory(directory, error)) return false;
    // Has to precede the muxer and encoder queries, so that a missing ffmpeg is reported as such
    // and not as a missing format.
    if (!ffmpegInstalled()) {
        error = "--video needs ffmpeg, which is not installed (apt-get install ffmpeg); PNG frames and "
                "music.wav can be written with --out instead";
        return false;
    }
    // Builds of ffmpeg differ in the muxers and encoders compiled in, so being installed is not
    // enough.
    if (!ffmpegHas("-muxers", plan.video.muxer)) {
        error = "this ffmpeg cannot write " + plan.video.muxer + " files (" + o.video + ")";
        return false;
    }
    for (const std::string& encoder : {plan.video.videoEncoder, plan.video.audioEncoder})
        if (!ffmpegHas("-encoders", encoder)) {
            error = "this ffmpeg has no " + encoder + " encoder, which " + plan.video.description + " needs";
            return false;
        }
    // Whatever else the encoder refuses (a size, an option) it says now, not after the render.
    const std::string trial =
        (fs::path(directory) / ("." + fs::path(o.video).filename().string() + ".trial")).string();
    // The trial sits beside the target under a hidden name, so /out/clip.mp4 is tried as
    // /out/.clip.mp4.trial and an existing video stays untouched. On failure, error already holds
    // the trial's reason, and the assignment below wraps it.
    if (!tryVideoFormat(plan.video, o.width, o.height, o.fps, trial, error)) {
        error = "a test encode of " + sizeName(o.width, o.height) + " " + plan.video.description +
                " failed: " + error;
        return false;
    }
    return true;
}
} // namespace

bool checkCapture(const captureOptions& o, capturePlan& plan, std::string& error) {
    // Naming stills means single pictures and no continuous run, so the music length matters only
    // without them.
    const bool run = o.stills.empty();
    if (run && !o.outDir.empty()) {
        // Counts the sample frames from the start of the first picture to the end of the last, at
        // 4 bytes each for 16-bit stereo. Ten seconds at 44100 Hz are 441000 sample frames, or
        // 1764000 bytes.
        const std::int64_t first = o.firstFrame();
        const std::uint64_t bytes =
            4 * static_cast<std::uint64_t>(frameSample(first + o.frameCount(), o.fps) -
                                           frameSample(first, o.fps));
        if (bytes > wavfile::maxDataBytes) {
            error = "music.wav of " + std::to_string(o.frameCount() / o.fps) +
                    " s would be larger than a WAV file can be (4 GiB, 6 h 45 min); capture less at a time";
            return false;
        }
    }
    // Comes before the output directory is made, so a refused video doesn't leave a new directory
    // behind.
    if (!o.video.empty() && !checkVideo(o, plan, error)) return false;
    if (!o.outDir.empty()) {
        std::error_code fsError;
        fs::create_directories(o.outDir, fsError);
        // An existing directory is fine here, so the test is whether a directory is there now. The
        // error code only adds the reason to the message.
        if (!fs::is_directory(o.outDir)) {
            error = "cannot create the directory " + o.outDir + (fsError ? ": " + fsError.message() : "");
            return false;
        }
        if (!writableDirectory(o.outDir, error)) return false;
    }
    return true;
}
