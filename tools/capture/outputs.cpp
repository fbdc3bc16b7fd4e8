/*
 * Passes each finished frame and its music to the outputs that were opened, and ends them so that
 * they agree. The open calls come before the first deliver(); an output never opened stays empty
 * and is skipped. The first error is stored in firstError, and from then on deliver() and
 * deliverMusic() do nothing. A PNG or encoder failure may show only after the push that led to it,
 * so failed() polls both. musicEnds gains one entry per counted frame, which lets finish() cut the
 * PNG run and music.wav to a common length.
 */
#include "outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

// finish() resets the video, so this acts only when a capture is dropped without it: the encoder
// is ended first, then its temporary is deleted.
captureOutputs::~captureOutputs() {
    if (video) {
        std::string ignored;
        video->finish(ignored);
        if (!directVideo) std::remove(videoTemporary.c_str());
    }
}

bool captureOutputs::openFrames(const std::string& dir, std::int64_t firstNumber, bool withMusic, bool clear,
                                std::string& error) {
    directory = dir;
    std::error_code fsError;
    for (const auto& entry : fs::directory_iterator(dir, fsError)) {
        const std::string name = entry.path().filename().string();
        const bool partial = isFrameFileName(name, true) || name == ".music.wav.partial";
        const bool earlier = isFrameFileName(name) || name == "music.wav";
        // Partial files go whatever `clear` says; complete frames and music.wav go only with it,
        // and files with other names are left alone.
        if ((partial || (clear && earlier)) && !fs::remove(entry.path(), fsError)) {
            error = "cannot remove " + entry.path().string() + ": " + fsError.message();
            return false;
        }
    }
    // Half the hardware threads, held within 1 to 4: 6 give 3, 16 give 4, and an unknown count,
    // reported as 0, gives 1.
    pngs.emplace(dir, firstNumber,
                 std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4));
    if (!withMusic) return true;
    music.emplace();
    return music->open(dir + "/music.wav", error);
}

bool captureOutputs::openVideo(const videoFormat& format, int width, int height, frameRate rate,
                               const std::string& path, int streamFd, std::string& error) {
    videoPath = path;
    struct stat info {};
    // A pipe has to be written in place: renaming a finished file onto its path would replace the
    // pipe, and its reader would get nothing.
    if (streamFd >= 0 || (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))) {
        directVideo = true;
        video.emplace();
        return video->open(format, width, height, rate, path, path == "-" ? "standard output" : path, error,
                           streamFd);
    }
    // Hidden beside the target, renamed when ffmpeg has finished it.
    const std::size_t slash = path.rfind('/');
    // "out/a.mkv" is written as "out/.a.mkv.partial". Staying in the same directory keeps the
    // later rename within one file system.
    videoTemporary = slash == std::string::npos
                         ? "." + path + ".partial"
                         : path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".partial";
    video.emplace();
    return video->open(format, width, height, rate, videoTemporary, path, error);
}

bool captureOutputs::openLog(const std::string& path, std::string& error) {
    logPath = path;
    std::string reason;
    if (!logFile.open(path, reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    log = logFile.file();
    return true;
}

void captureOutputs::fail(const std::string& error) {
    if (firstError.empty()) firstError = error;
}

// Adds no entry to musicEnds: deliver() already recorded where the last frame's music ends, and
// finish() drops that frame if the rest is not stored. The samples are interleaved stereo, hence
// size() / 2 sample frames.
void captureOutputs::deliverMusic(const std::vector<std::int16_t>& samples) {
    if (!firstError.empty()) return;
    std::string error;
    if (music && !music->append(samples.data(), samples.size() / 2, error)) fail(error);
    if (video && !video->pushMusic(samples)) {
        std::string reason;
        video->finish(reason);
        fail(reason);
    }
}

void captureOutputs::deliver(capturedFrame frame, const std::vector<std::int16_t>& samples,
                             const frameRecord& record, std::int64_t musicEnd) {
    if (!firstError.empty()) return;
    std::string error;
    if (log) {
        const int scene = record.scene;
        // Flushed per frame, so a full disk shows up at this frame. A failure returns before the
        // frame is queued or counted.
        if (std::fprintf(log, "%s %.6f %d %d %d\n", frameFileName(frame.number).c_str(), record.showTime,
                         record.order, record.row, scene) < 0 ||
            std::fflush(log) != 0) {
            fail("cannot write " + logPath + ": " + std::strerror(errno));
            return;
        }
    }
    if (music && !music->append(samples.data(), samples.size() / 2, error)) fail(error);
    // Recorded even without music, so that entry i always belongs to delivered frame i.
    musicEnds.push_back(musicEnd);
    if (video) {
        if (pngs) {
            // The push to the video below moves the pixels out of `frame`, so the copy has to be
            // made before it.
            capturedFrame copy = frame;
            pngs->push(std::move(copy));
        }
        if (!video->push(std::move(frame), samples)) {
            std::string reason;
            video->finish(reason);
            fail(reason);
        }
    } else if (pngs) {
        pngs->push(std::move(frame));
    }
    ++delivered;
}

std::vector<std::uint32_t> captureOutputs::spare() {
    // With both, the video takes a copy and the PNG writer the frame itself.
    if (pngs) return pngs->spare();
    return video ? video->spare() : std::vector<std::uint32_t>{};
}

bool captureOutputs::failed(std::string& error) {
    if (firstError.empty() && pngs) {
        std::string reason;
        if (pngs->failed(reason)) fail(reason);
    }
    if (firstError.empty() && video && video->failed()) {
        std::string reason;
        // Ends the encoder to learn the reason. finish() will call it again on the same encoder,
        // so it has to bear repeated calls.
        video->finish(reason);
        fail(reason);
    }
    error = firstError;
    return !firstError.empty();
}

std::uint64_t captureOutputs::bytes() {
    std::uint64_t total = 0;
    if (pngs) total += pngs->bytes();
    if (music) total += music->bytes();
    struct stat info {};
    // The video's size is read from its temporary on disk; a direct video has none and adds
    // nothing.
    if (video && !directVideo && ::stat(videoTemporary.c_str(), &info) == 0)
        total += static_cast<std::uint64_t>(info.st_size);
    return total;
}

captureOutputs::result captureOutputs::finish() {
    result out;
    std::string error;
    std::int64_t kept = delivered;
    if (pngs) {
        // The queue must be drained before its failures and complete frames are read, or the
        // counts could still change.
        pngs->finish();
        if (pngs->failed(error)) fail(error);
        if (music) { // a run: the frames up to the first gap whose music is stored too
            kept = std::min(kept, pngs->completePrefix());
            const std::int64_t stored = static_cast<std::int64_t>(music->framesStored());
            // At 60 fps each frame has 735 sample frames. With 8 complete frames and 5000 stored,
            // the ends 5880 and 5145 are too far and 4410 fits, so 6 frames stay and music.wav is
            // finished at 4410.
            while (kept > 0 && musicEnds[static_cast<std::size_t>(kept - 1)] > stored)
                --kept;
            pngs->keepOnly(kept);
        } else { // stills
            kept = pngs->completeCount();
        }
    }
    if (music) { // no frame, no music.wav
        const std::int64_t samples = kept > 0 ? musicEnds[static_cast<std::size_t>(kept - 1)] : 0;
        if (kept > 0) {
            out.music = music->finish(static_cast<std::uint64_t>(samples), error);
            if (!out.music) fail(error);
        }
        // Only now, since the PNG step above tests `music` to tell a run from stills.
        music.reset();
    }
    if (video) {
        const bool encoded = video->finish(error);
        if (directVideo) {
            if (!encoded) fail(error);
            out.video = encoded;
        } else if (!encoded) {
            fail(error);
            std::remove(videoTemporary.c_str());
        } else if (std::rename(videoTemporary.c_str(), videoPath.c_str()) != 0) {
            fail("cannot write " + videoPath + ": " + std::strerror(errno));
            std::remove(videoTemporary.c_str());
        } else {
            out.video = true;
        }
        // The encoder's count stands for the result only without PNG files, and must be read
        // before the reset.
        if (!pngs) kept = encoded ? video->framesWritten() : 0;
        video.reset();
    }
    if (log) {
        std::string reason;
        if (!logFile.commit(reason)) fail("cannot write " + logPath + ": " + reason);
        log = nullptr;
    }
    out.frames = kept;
    // Copied after every output has ended, so that a failed rename or log commit is reported too.
    out.error = firstError;
    std::error_code fsError;
    out.folderGone = !directory.empty() && !fs::is_directory(directory, fsError);
    if (out.folderGone) out.frames = 0;
    return out;
}
